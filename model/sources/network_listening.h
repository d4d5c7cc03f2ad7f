#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "model/sources/network_input_settings.h"
#include "platform/uuid.h"

namespace vorlantic {

// A network input of the show with the name the operator knows it by; built on demand.
struct NamedNetworkInput {
  std::string name;
  NetworkInputSettings settings;

  // Every input of `in` whose source is a network stream, in order, without the input
  // `except`. Reads `id`, `name` and `source` (an InputSourceSettings) of each input.
  template <class Inputs>
  static std::vector<NamedNetworkInput> all(const Inputs& in,
                                            const std::optional<Uuid>& except = std::nullopt) {
    std::vector<NamedNetworkInput> named;
    for (const auto& input : in) {
      if (except && input.id == *except) continue;
      if (const auto* settings = input.source.template as<NetworkInputSettings>())
        named.push_back(NamedNetworkInput{input.name, *settings});
    }
    return named;
  }

  bool operator==(const NamedNetworkInput&) const = default;
};

// Why two listening inputs cannot both receive.
struct NetworkListeningClash {
  struct SharedRTMPPort {
    std::string name;  // of the other input
    std::int64_t port;
    bool operator==(const SharedRTMPPort&) const = default;
  };
  // Both inputs lack a stream ID, or both have the same one.
  struct SharedSRTPort {
    std::string name;
    std::int64_t port;
    bool lacksStreamID;
    bool operator==(const SharedSRTPort&) const = default;
  };
  using Case = std::variant<SharedRTMPPort, SharedSRTPort>;

  Case value;

  // The operator's explanation, naming the other input and the port.
  std::string text() const;

  bool operator==(const NetworkListeningClash&) const = default;
};

// What the stream receiver opens: the URL and the protocol options beside it.
struct NetworkReceiverEndpoint {
  std::string url;
  std::map<std::string, std::string> options;

  bool operator==(const NetworkReceiverEndpoint&) const = default;
};

// Listening SRT inputs are received through one shared listener per port.
bool sharesSRTPort(const NetworkInputSettings& settings);

// The port a listening input listens on: its own, else the transport's default.
std::int64_t effectivePort(const NetworkInputSettings& settings);

// The first of the other inputs that cannot receive beside this one.
std::optional<NetworkListeningClash> listeningClash(const NetworkInputSettings& settings,
                                                    std::span<const NamedNetworkInput> among);

// The first port from `from` (at most 65535) that no other listening RTMP input uses;
// `from` itself when every port up to 65535 is taken.
std::int64_t nextFreeRTMPPort(std::int64_t from, std::span<const NamedNetworkInput> among);

// An RTMP input that clashes moved to the next free port; anything else unchanged.
NetworkInputSettings onAFreeRTMPPort(const NetworkInputSettings& settings,
                                     std::span<const NamedNetworkInput> among);

// How the stream receiver opens the input through FFmpeg's rtmp, rtsp and srt
// protocols. Absent for a listening SRT input (received through the shared listener)
// and when the latency is too large to be written in microseconds.
//
// A credential that FFmpeg cannot read back exactly from the URL query (it decodes no
// percent-escapes, turns "+" into a blank and keeps at most 255 bytes) is passed as the
// protocol option of the same name instead of a URL item.
std::optional<NetworkReceiverEndpoint> receiverEndpoint(const NetworkInputSettings& settings);

// "streamid=…", "passphrase=…" and "pbkeylen=16" from the input's own SRT stream ID and
// passphrase, each value percent-encoded for a URL query.
std::vector<std::string> srtCredentialQuery(const NetworkInputSettings& settings);

}  // namespace vorlantic
