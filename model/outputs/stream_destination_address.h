#pragma once

// Taking the secret parts out of server addresses that operators paste from streaming
// platforms: a key in the user information or a query item, an SRT stream ID and
// passphrase in the query, and user information before an address is stored.

#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vorlantic {

// The key and passphrase are secrets: the text form below says only whether they were
// found.
struct StreamAddressInspection {
  std::string address;
  std::optional<std::string> extractedKey;
  std::optional<std::string> extractedPassphrase;  // SRT addresses only
  std::optional<std::string> warning;              // operator messages joined by single spaces

  bool operator==(const StreamAddressInspection&) const = default;
};

std::ostream& operator<<(std::ostream& out, const StreamAddressInspection& inspection);

struct StreamAddressSanitizer {
  // Query item names that hold credentials, compared with the item's name lowercased.
  static const std::set<std::string, std::less<>>& credentialQueryNames();

  // Never fails: an address that is not a URL comes back trimmed with nothing found.
  static StreamAddressInspection inspect(std::string_view address);

  // The address without its user name and password; unchanged when it holds neither,
  // does not parse, or cannot be rebuilt.
  static std::string redactedForStorage(std::string_view address);

  // How FFmpeg's SRT protocol decodes a query value: "+" is a space and "%XX" a byte;
  // anything else stays. Malformed UTF-8 in the result becomes U+FFFD.
  static std::string ffmpegDecoded(std::string_view value);
};

}  // namespace vorlantic
