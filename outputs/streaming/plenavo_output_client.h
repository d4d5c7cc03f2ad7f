#pragma once

// The client of a cloud switcher session's outputs API: reads the six re-streaming
// outputs of the session's server, sets one's platform address and switches it on or
// off. It holds no state and never retries; each call is one request, blocking its
// calling thread, so callers run it off the main queue.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "model/outputs/plenavo_outputs.h"
#include "platform/service_network.h"
#include "sources/relay/stream_relay_network.h"

namespace vorlantic {

struct PlenavoHTTPRequest {
  enum class Method { get, put, post };
  Method method = Method::get;
  std::string path;  // absolute, on the session host
  std::optional<std::string> body;

  bool operator==(const PlenavoHTTPRequest&) const = default;
};

const char* toString(PlenavoHTTPRequest::Method method);

// Throws when the request could not be carried.
using PlenavoTransport = std::function<StreamRelayHTTPResponse(const PlenavoHTTPRequest&)>;

struct PlenavoOutputClient {
  PlenavoTransport transport;

  std::variant<PlenavoOutputs, PlenavoOutputRefusal> outputs() const;
  // None when the server took it.
  std::optional<PlenavoOutputRefusal> set(PlenavoOutputSlot slot,
                                          const PlenavoOutputSettings::Platform& platform,
                                          std::optional<PlenavoPortraitLayout> layout) const;
  std::optional<PlenavoOutputRefusal> start(PlenavoOutputSlot slot) const;
  std::optional<PlenavoOutputRefusal> stop(PlenavoOutputSlot slot) const;

  // The six outputs of a read's body, in slot order; none unless each slot is there once.
  static std::optional<PlenavoOutputs> parse(std::string_view body);
  // The body of set(): sorted keys, compact.
  static std::string setBody(PlenavoOutputSlot slot,
                             const PlenavoOutputSettings::Platform& platform,
                             std::optional<PlenavoPortraitLayout> layout);
};

namespace PlenavoNetwork {

inline constexpr double requestTimeout = 10;

// The transport to one session host with its bearer token; none for a host outside
// `sessionHostSuffix`, a host of other characters than ASCII letters, digits, "." and
// "-", or an empty token, so the token never goes anywhere else.
std::optional<PlenavoTransport> transport(const std::string& host, const std::string& token,
                                          ServiceNetworkConfiguration session,
                                          std::string_view sessionHostSuffix);

}  // namespace PlenavoNetwork

}  // namespace vorlantic
