#pragma once

// The shared helper of every client of our web services: request addresses that never
// leave the service's host or HTTPS, and transfer settings that keep nothing between
// requests.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace vorlantic {

// What the web-service transports throw when an address cannot be formed or a reply is
// unusable. It carries no operator text: each client maps it to its own outcome.
class ServiceNetworkError : public Error {
 public:
  enum class Kind { badPath, notHTTP, tooLarge };

  static ServiceNetworkError badPath() { return ServiceNetworkError(Kind::badPath); }
  static ServiceNetworkError notHTTP() { return ServiceNetworkError(Kind::notHTTP); }
  static ServiceNetworkError tooLarge() { return ServiceNetworkError(Kind::tooLarge); }

  Kind kind() const noexcept { return kind_; }
  bool operator==(const ServiceNetworkError& other) const noexcept { return kind_ == other.kind_; }

 private:
  explicit ServiceNetworkError(Kind kind);
  Kind kind_;
};

// The settings of one request's transfer. The caller owns it and keeps it alive for as long
// as a transfer configured from it runs (the extra certificate file's name is read then).
struct ServiceNetworkConfiguration {
  double requestTimeout = 0;   // seconds: connecting, and the longest stall of a transfer
  double resourceTimeout = 0;  // seconds: the whole transfer
  // Certificates trusted beside the system's (VORLANTIC_EXTRA_CA_FILE); empty for none.
  std::string extraCAFile;
  // libcurl's "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries: the name stays the one
  // verified and sent, only the connection goes elsewhere (tests reach a local service).
  std::vector<std::string> connectTo;

  // Sets every option on a new libcurl easy handle (a CURL*).
  void apply(void* curlHandle) const;
};

// One request of a JSON web service and its answer, carried by `ServiceNetwork::exchange`.
struct ServiceNetworkExchange {
  std::string method;                // "POST", "GET", ...
  std::string url;                   // from `ServiceNetwork::url`
  std::vector<std::string> headers;  // "Name: value"; nothing else is sent but the length
  std::optional<std::string> body;   // sent as is; none sends no body
};

struct ServiceNetworkAnswer {
  int statusCode = 0;
  std::string body;
  bool operator==(const ServiceNetworkAnswer&) const = default;
};

namespace ServiceNetwork {

inline constexpr std::size_t maximumAnswerBytes = 16'384;

// The address of `path` on the service at `base`, or nothing when the path could name
// another host or the result would not be https on the base's own host.
std::optional<std::string> url(std::string_view path, std::string_view base);

// Settings for a request time-out in seconds; the whole transfer may take 1.5 times it.
ServiceNetworkConfiguration configuration(double requestTimeout);

// Carries one request on the calling thread, never following a redirect (its answer comes
// back). Throws `ServiceNetworkError` (tooLarge past `maximumAnswerBytes`, notHTTP) or
// `Error` when nothing could be carried.
ServiceNetworkAnswer exchange(const ServiceNetworkExchange& request,
                              const ServiceNetworkConfiguration& configuration);

}  // namespace ServiceNetwork

}  // namespace vorlantic
