#pragma once

// The loopback control socket of control surfaces and scripts: WebSocket clients of the
// control protocol and plain HTTP requests of the control API on 127.0.0.1 only. Sockets,
// framing and the per-version broadcast run on its own network thread,
// "fi.quolbaxen.Vorlantic.control-api"; the state provider and the request handler run on
// the owner's queue when one is given (the show's main queue), else on that thread. The
// public operations may be called from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "control/surfaces/companion_state.h"
#include "control/surfaces/control_http.h"

namespace vorlantic {

class LocalControlServer {
 public:
  static constexpr std::uint16_t defaultPort = 49721;
  static constexpr int bindRetries = 20;
  // Beyond this many open connections a new one is closed at once: every local process
  // could otherwise use up our file descriptors.
  static constexpr std::size_t maximumConnections = 64;

  // The current state of the show, or none when there is none.
  using StateProvider = std::function<std::optional<CompanionState>()>;
  using Handler = ControlHTTP::PerformFunction;
  // Runs a task on the owner's queue, in the order given.
  using OwnerQueue = std::function<void(std::function<void()>)>;

  struct Options {
    std::uint16_t port = defaultPort;
    std::chrono::milliseconds retryDelay{100};
    std::chrono::milliseconds headTimeout{10000};
    // Where the provider and the handler are called; none: on the network thread.
    OwnerQueue owner;
  };

  LocalControlServer();
  explicit LocalControlServer(Options options);
  ~LocalControlServer();
  LocalControlServer(const LocalControlServer&) = delete;
  LocalControlServer& operator=(const LocalControlServer&) = delete;

  void setCompanionStateProvider(StateProvider provider);
  void setCompanionHandler(Handler handler);

  void start();
  void stop();
  // Sends the state to every admitted client whose version's last broadcast state differs.
  void broadcastCompanion(CompanionState state);

  bool isListening() const;
  std::optional<std::string> lastError() const;
  int connectedClientCount() const;
  int companionClientCount() const;
  // The port listened on (the options' port, or the one the system chose for port 0).
  std::uint16_t port() const;

  // Waits until `ready` holds of the server (checked after every change of its status) or
  // `limit` has passed; for callers that must know the socket is listening or failed.
  bool waitFor(const std::function<bool(const LocalControlServer&)>& ready,
               std::chrono::milliseconds limit) const;

  // Whether a request may be served: no Origin header, and a Host header, when present,
  // naming this loopback socket itself.
  static bool acceptsHeaders(const std::map<std::string, std::string>& headers, std::uint16_t port);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vorlantic
