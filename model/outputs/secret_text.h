#pragma once

// Text forms for diagnostics of records that hold stream keys and passphrases: a secret
// is only ever named as set or empty, and an address keeps only its scheme and host,
// since operators paste keys into paths, queries and user information.

#include <string>
#include <string_view>

namespace vorlantic {

// Quoted scheme and host, with an ellipsis when something was left out: "rtmp://host:1935…"
// for "rtmp://user:pass@host:1935/app/key?x=1".
std::string addressForDiagnostics(std::string_view address);

// "set" or "empty".
inline const char* secretPresence(std::string_view secret) {
  return secret.empty() ? "empty" : "set";
}

}  // namespace vorlantic
