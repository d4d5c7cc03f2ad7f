#pragma once

// The HTTPS transport of the relay service's client: one JSON request, its answer.

#include <functional>
#include <string>

#include "platform/service_network.h"

namespace vorlantic {

struct StreamRelayHTTPRequest {
  std::string path;  // below the base address, beginning with "/"
  std::string serviceAccountKey;
  std::string body;  // the JSON document sent

  bool operator==(const StreamRelayHTTPRequest&) const = default;
};

struct StreamRelayHTTPResponse {
  int statusCode = 0;
  std::string body;  // at most ServiceNetwork::maximumAnswerBytes

  bool operator==(const StreamRelayHTTPResponse&) const = default;
};

// Blocks its calling thread until the answer is in, so callers run it off the main queue;
// safe to call from any thread, any number at once. Throws when the request could not be
// carried (ServiceNetworkError for a bad path, a non-HTTP or too large answer).
using StreamRelayTransport = std::function<StreamRelayHTTPResponse(const StreamRelayHTTPRequest&)>;

namespace StreamRelayNetwork {

inline constexpr double requestTimeout = 20;

// POSTs each request to `base` + its path with the three relay headers; a redirect is
// never followed, its 3xx answer is the answer.
StreamRelayTransport transport(std::string base, ServiceNetworkConfiguration session);

}  // namespace StreamRelayNetwork

}  // namespace vorlantic
