#include "sources/relay/stream_relay_network.h"

#include <utility>

namespace vorlantic::StreamRelayNetwork {

StreamRelayTransport transport(std::string base, ServiceNetworkConfiguration session) {
  return [base = std::move(base),
          session = std::move(session)](const StreamRelayHTTPRequest& request) {
    const auto address = ServiceNetwork::url(request.path, base);
    if (!address) throw ServiceNetworkError::badPath();
    ServiceNetworkExchange exchange;
    exchange.method = "POST";
    exchange.url = *address;
    exchange.headers = {"Authorization: Pass " + request.serviceAccountKey,
                        "Accept: application/json", "Content-Type: application/json"};
    exchange.body = request.body;
    const ServiceNetworkAnswer answer = ServiceNetwork::exchange(exchange, session);
    return StreamRelayHTTPResponse{answer.statusCode, answer.body};
  };
}

}  // namespace vorlantic::StreamRelayNetwork
