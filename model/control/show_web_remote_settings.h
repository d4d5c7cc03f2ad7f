#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/coding/coding.h"

namespace vorlantic {

// Whether this show's password-protected web remote listens on the local network, and
// whether remotes may also reach it over the internet through the relay service. The
// password, link and host secret travel inside the show file so that a show moved to
// another machine keeps its remote access; they must never reach a log, the journal or
// a diagnostic, so this record has no text form of its own.
struct ShowWebRemoteSettings {
  bool isEnabled = false;
  std::string password;              // empty: none set
  std::optional<std::int64_t> port;  // absent: defaultPort
  bool isInternetEnabled = false;
  std::optional<std::string> internetLink;
  std::optional<std::string> internetHostSecret;

  bool operator==(const ShowWebRemoteSettings&) const = default;

  static constexpr std::int64_t defaultPort = 49722;

  static const ShowWebRemoteSettings& default_();

  // The operator sentence saying what keeps the web remote from starting; absent when
  // nothing does. The internet fields play no part.
  std::optional<std::string> problem() const;

  // A fresh relay link identifier: 128 secure random bits as 26 characters of
  // lower-case base32 without padding.
  static std::string newLink();
  // A fresh host secret: 256 secure random bits as 43 characters of URL-safe base64
  // without padding.
  static std::string newHostSecret();
};

VORLANTIC_CODABLE(ShowWebRemoteSettings);

}  // namespace vorlantic
