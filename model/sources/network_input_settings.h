#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "model/coding/coding.h"
#include "model/sources/ndi_input_settings.h"
#include "model/sources/relay_settings.h"

namespace vorlantic {

enum class NetworkInputTransport { rtmp, srt, rtsp };

// Who connects to whom: a sender to this machine, this machine to a URL, or the
// stream through the relay service.
enum class NetworkInputDirection { listen, connect, internet };

template <>
struct EnumStrings<NetworkInputTransport> {
  static constexpr std::pair<NetworkInputTransport, std::string_view> values[] = {
      {NetworkInputTransport::rtmp, "rtmp"},
      {NetworkInputTransport::srt, "srt"},
      {NetworkInputTransport::rtsp, "rtsp"},
  };
};

template <>
struct EnumStrings<NetworkInputDirection> {
  static constexpr std::pair<NetworkInputDirection, std::string_view> values[] = {
      {NetworkInputDirection::listen, "listen"},
      {NetworkInputDirection::connect, "connect"},
      {NetworkInputDirection::internet, "internet"},
  };
};

// "RTMP", "SRT", "RTSP".
std::string_view displayName(NetworkInputTransport transport);
// The local directions the transport allows; the first is the one a new input and a
// change of transport fall back to. Never `internet`, which is handled apart.
std::span<const NetworkInputDirection> directions(NetworkInputTransport transport);
// The port a listening input uses when it has none.
std::int64_t defaultPort(NetworkInputTransport transport);

// A network input's stored settings. Text fields keep what was typed; the rules read
// them trimmed, blank counting as absent.
struct NetworkInputSettings {
  NetworkInputTransport transport = NetworkInputTransport::rtmp;
  NetworkInputDirection direction = NetworkInputDirection::listen;
  std::optional<std::int64_t> port;
  std::optional<std::string> streamKey;
  std::optional<std::string> url;
  std::optional<std::string> srtStreamID;
  std::optional<std::string> srtPassphrase;
  std::optional<std::int64_t> latencyMilliseconds;
  std::optional<NDISourceTiming> timing;
  std::optional<NetworkRelaySettings> relay;
  std::optional<std::string> tallyKey;

  std::int64_t automaticLatencyMilliseconds() const;
  std::int64_t resolvedLatencyMilliseconds() const;
  // How long received media is held before it plays out.
  std::int64_t playoutMilliseconds(bool phoneOnThisNetwork) const;
  // Why the settings cannot be used; absent when they can.
  std::optional<std::string> problem() const;

  static NetworkInputSettings new_(NetworkInputTransport transport);
  NetworkInputSettings choosingTransport(NetworkInputTransport newTransport) const;
  NetworkInputSettings withListeningStreamID() const;
  NetworkInputSettings choosingInternet(NetworkRelayRegion region) const;

  // 16 characters from an alphabet without look-alikes, from the secure generator.
  static std::string generatedStreamKey();
  // 32 lower-case hexadecimal digits from the secure generator.
  static std::string generatedTallyKey();

  bool operator==(const NetworkInputSettings&) const = default;
};

VORLANTIC_CODABLE(NetworkInputSettings);

}  // namespace vorlantic
