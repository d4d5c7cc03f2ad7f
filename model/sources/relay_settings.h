#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/coding/coding.h"

namespace vorlantic {

// A region of the stream relay service; the raw value is the service's region code.
enum class NetworkRelayRegion { falkenstein, nuremberg, helsinki };

template <>
struct EnumStrings<NetworkRelayRegion> {
  static constexpr std::pair<NetworkRelayRegion, std::string_view> values[] = {
      {NetworkRelayRegion::falkenstein, "fsn1"},
      {NetworkRelayRegion::nuremberg, "nbg1"},
      {NetworkRelayRegion::helsinki, "hel1"},
  };
};

// The region's name in operator texts.
std::string_view displayName(NetworkRelayRegion region);

// An address rented from the relay service, with the credentials it issued. Every
// value is stored exactly as the service sent it.
struct NetworkRelayAddress {
  std::string id;
  std::string controlSecret;
  std::string host;
  std::int64_t srtPort = 0;
  std::int64_t rtmpPort = 0;
  std::string publishPassword;
  std::string publishPassphrase;
  std::string readPassword;
  std::string readPassphrase;

  // Whether every value has the form the service issues.
  bool isWellFormed() const;
  // The RTMP address a phone camera publishes to.
  std::string phoneRTMPAddress() const;

  bool operator==(const NetworkRelayAddress&) const = default;
};

// The relay of an input received over the internet: the region, and the address once
// one is rented.
struct NetworkRelaySettings {
  NetworkRelayRegion region = NetworkRelayRegion::falkenstein;
  std::optional<NetworkRelayAddress> address;

  bool operator==(const NetworkRelaySettings&) const = default;
};

VORLANTIC_CODABLE(NetworkRelayAddress);
VORLANTIC_CODABLE(NetworkRelaySettings);

}  // namespace vorlantic
