#include "control/surfaces/local_control_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "control/surfaces/control_ptz_holds.h"
#include "control/wire/web_remote_transport.h"
#include "platform/log.h"

namespace vorlantic {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

std::string lowered(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

bool LocalControlServer::acceptsHeaders(const std::map<std::string, std::string>& headers,
                                        std::uint16_t port) {
  // Names arrive lower-cased from the wire.
  if (headers.contains("origin")) return false;
  // A page of a site whose name resolves to 127.0.0.1 sends no Origin for its own reads:
  // its Host header still names that site.
  const auto host = headers.find("host");
  if (host == headers.end()) return true;
  const auto given = lowered(host->second);
  const auto suffix = ":" + std::to_string(port);
  for (const char* name : {"127.0.0.1", "localhost", "[::1]"})
    if (given == name + suffix) return true;
  return false;
}

struct LocalControlServer::Impl : std::enable_shared_from_this<Impl> {
  explicit Impl(Options options) : options(options), work(asio::make_work_guard(io)) {}

  Options options;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::thread thread;

  // Read on the owner's queue, set from any thread.
  mutable std::mutex installedLock;
  StateProvider provider;
  Handler handler;

  StateProvider installedProvider() const {
    std::lock_guard lock(installedLock);
    return provider;
  }
  Handler installedHandler() const {
    std::lock_guard lock(installedLock);
    return handler;
  }

  // Network thread only.
  std::optional<tcp::acceptor> acceptor;
  std::map<WebRemoteConnection*, std::shared_ptr<WebRemoteConnection>> connections;
  std::map<WebRemoteConnection*, ControlProtocolClient> companionConnections;
  std::map<std::int64_t, CompanionState> lastSentCompanionStates;
  ControlPTZHolds<WebRemoteConnection*> ptzHolds;
  int bindRetriesLeft = 0;
  std::optional<std::uint16_t> requestedPort;
  std::uint64_t generation = 0;
  std::optional<asio::steady_timer> retryTimer;

  // Status, read from any thread.
  mutable std::mutex statusLock;
  mutable std::condition_variable statusChanged;
  bool isRunning = false;
  std::optional<std::string> lastError;
  int connectedCount = 0;
  int companionCount = 0;
  std::uint16_t boundPort = 0;

  template <class F>
  void updateStatus(F&& change) {
    {
      std::lock_guard lock(statusLock);
      change();
      connectedCount = static_cast<int>(connections.size());
      companionCount = static_cast<int>(companionConnections.size());
    }
    statusChanged.notify_all();
  }

  void open(std::uint16_t port) {
    boost::system::error_code error;
    tcp::acceptor listener(io);
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    listener.open(endpoint.protocol(), error);
    // Address reuse only: port reuse would let another process of the user bind the same
    // port and take our connections.
    if (!error) listener.set_option(asio::socket_base::reuse_address(true), error);
    if (error) {
      updateStatus([&] { lastError = error.message(); });
      VorlanticLog::controls().error("The control socket could not be opened: {}", error.message());
      return;
    }
    listener.bind(endpoint, error);
    if (!error) listener.listen(asio::socket_base::max_listen_connections, error);
    if (error == asio::error::address_in_use && bindRetriesLeft > 0 && requestedPort) {
      --bindRetriesLeft;
      const auto remembered = generation;
      retryTimer.emplace(io, options.retryDelay);
      retryTimer->async_wait([weak = weak_from_this(), remembered, port](auto waitError) {
        auto self = weak.lock();
        if (!self || waitError) return;
        if (self->generation == remembered && self->requestedPort == port) self->open(port);
      });
      return;
    }
    if (error) {
      updateStatus([&] {
        isRunning = false;
        lastError = error.message();
      });
      VorlanticLog::controls().error("The control socket failed: {}", error.message());
      return;
    }
    const auto bound = listener.local_endpoint(error).port();
    acceptor.emplace(std::move(listener));
    updateStatus([&] {
      isRunning = true;
      boundPort = bound;
      lastError.reset();
    });
    VorlanticLog::controls().info("The control socket is listening on loopback");
    accept();
  }

  void accept() {
    acceptor->async_accept([weak = weak_from_this(), generation = generation](
                               boost::system::error_code error, tcp::socket socket) {
      auto self = weak.lock();
      if (!self || self->generation != generation || !self->acceptor) return;
      if (!error) self->take(std::move(socket));
      if (error == asio::error::operation_aborted) return;
      self->accept();
    });
  }

  void take(tcp::socket socket) {
    if (connections.size() >= maximumConnections) {
      boost::system::error_code ignored;
      socket.close(ignored);
      return;
    }
    boost::system::error_code ignored;
    const auto port = acceptor->local_endpoint(ignored).port();
    // The key is known once the connection exists; it reports nothing before start().
    auto key = std::make_shared<WebRemoteConnection*>(nullptr);
    auto connection = std::make_shared<WebRemoteConnection>(
        std::make_unique<WebRemoteConnection::Transport>(std::move(socket)), std::nullopt,
        [port](const WebRemoteWire::Request& request) {
          if (acceptsHeaders(request.headers, port)) return true;
          VorlanticLog::controls().default_(
              "The control socket refused a connection from a web page (it is for apps on this "
              "Mac, never for a browser)");
          return false;
        },
        [weak = weak_from_this(), key](WebRemoteConnection::Event event) {
          if (auto self = weak.lock()) self->handle(std::move(event), *key);
        },
        options.headTimeout);
    *key = connection.get();
    connections[connection.get()] = connection;
    updateStatus([] {});
    connection->start();
  }

  void send(WebRemoteConnection* key, std::string text) {
    const auto found = connections.find(key);
    if (found != connections.end()) found->second->sendText(std::move(text));
  }

  void refuse(WebRemoteConnection* key, std::string reason,
              std::optional<std::string> requestID = std::nullopt) {
    send(key,
         CompanionRefusal{"refused", std::move(reason), std::move(requestID), {}, {}}.encoded());
  }

  // Runs `work` on the owner's queue, then what it returns back on the network thread.
  // Every reply of a connection takes this way, so replies keep their requests' order.
  void throughOwner(std::function<std::function<void()>()> work) {
    if (!options.owner) {
      if (auto then = work()) then();
      return;
    }
    options.owner([weak = weak_from_this(), work = std::move(work)] {
      auto self = weak.lock();
      if (!self) return;
      auto then = work();
      if (!then) return;
      asio::post(self->io, [weak, then = std::move(then)] {
        if (weak.lock()) then();
      });
    });
  }

  // The state spoken to `version` and encoded; none without provider, state or encoding.
  std::optional<std::string> stateText(std::int64_t version) const {
    const auto current = installedProvider();
    if (!current) return std::nullopt;
    const auto state = current();
    if (!state) return std::nullopt;
    return state->spoken(version).encoded();
  }

  void sendState(WebRemoteConnection* key, std::int64_t version) {
    throughOwner([this, key, version]() -> std::function<void()> {
      auto text = stateText(version);
      if (!text) return nullptr;
      return [this, key, text = std::move(*text)]() mutable { send(key, std::move(text)); };
    });
  }

  void sendInTurn(WebRemoteConnection* key, std::string text) {
    throughOwner([this, key, text = std::move(text)]() mutable -> std::function<void()> {
      return [this, key, text = std::move(text)]() mutable { send(key, std::move(text)); };
    });
  }

  void handle(WebRemoteConnection::Event event, WebRemoteConnection* key) {
    if (auto* text = std::get_if<WebRemoteConnection::Text>(&event)) {
      const std::span bytes(reinterpret_cast<const std::uint8_t*>(text->text.data()),
                            text->text.size());
      if (const auto client = companionConnections.find(key);
          client != companionConnections.end()) {
        handleCompanion(bytes, key, client->second);
        return;
      }
      if (auto client = ControlProtocolClient::make(bytes)) {
        companionConnections[key] = *client;
        updateStatus([] {});
        sendState(key, client->version);
        return;
      }
      VorlanticLog::controls().default_("A control client spoke before saying hello");
      refuse(key, "unknown");
    } else if (auto* http = std::get_if<WebRemoteConnection::Http>(&event)) {
      // Answered where the show lives; the reply finds its way to the socket by itself.
      throughOwner([this, request = std::move(http->request)]() -> std::function<void()> {
        auto [status, body] = ControlHTTP::answer(
            request, [this] { return stateText(2); }, installedHandler());
        request.respond(std::move(status), std::move(body));
        return nullptr;
      });
    } else if (std::holds_alternative<WebRemoteConnection::Closed>(event)) {
      remove(key);
    }
  }

  void handleCompanion(std::span<const std::uint8_t> bytes, WebRemoteConnection* key,
                       const ControlProtocolClient& client) {
    const auto requestID = ControlRequestTag::requestID(bytes);
    CompanionRequest request;
    try {
      request = CompanionRequest::decode(bytes);
    } catch (const Error&) {
      sendInTurn(key, CompanionRefusal{"refused", "unknown", requestID, {}, {}}.encoded());
      return;
    }
    if (std::holds_alternative<CompanionRequest::Hello>(request.value)) {
      sendState(key, client.version);
      return;
    }
    if (std::holds_alternative<CompanionRequest::Ping>(request.value)) {
      sendInTurn(key, CompanionPong{}.encoded());
      return;
    }
    throughOwner([this, key, client, requestID,
                  request = std::move(request)]() -> std::function<void()> {
      const auto run = installedHandler();
      const auto outcome = run ? run(request, client) : CompanionCommandOutcome::stale();
      std::vector<std::string> replies;
      bool held = false;
      if (std::holds_alternative<CompanionCommandOutcome::Done>(outcome.value)) {
        held = true;
        if (requestID) replies.push_back(ControlDone{"done", requestID}.encoded());
      } else if (std::holds_alternative<CompanionCommandOutcome::Stale>(outcome.value)) {
        replies.push_back(CompanionRefusal{"refused", "stale", requestID, {}, {}}.encoded());
        if (auto state = stateText(client.version)) replies.push_back(std::move(*state));
      } else {
        const auto& refused = std::get<CompanionCommandOutcome::Refused>(outcome.value);
        replies.push_back(
            CompanionRefusal{"refused", refused.reason, requestID, {}, refused.field}.encoded());
      }
      return [this, key, held, request, replies = std::move(replies)]() mutable {
        if (held && connections.contains(key)) ptzHolds.record(request, key);
        for (auto& reply : replies) send(key, std::move(reply));
      };
    });
  }

  void remove(WebRemoteConnection* key) {
    if (const auto found = connections.find(key); found != connections.end()) {
      found->second->close();
      connections.erase(found);
    }
    const auto client = companionConnections.find(key);
    if (client != companionConnections.end()) {
      releaseHolds(key, client->second);
      companionConnections.erase(client);
    } else {
      ptzHolds.release(key);
    }
    updateStatus([] {});
  }

  // A camera moving at a key held down by a client that went away is stopped; the
  // outcomes are ignored.
  void releaseHolds(WebRemoteConnection* key, const ControlProtocolClient& client) {
    for (const auto& input : ptzHolds.release(key))
      throughOwner([this, input, client]() -> std::function<void()> {
        if (const auto run = installedHandler())
          run(CompanionRequest{CompanionRequest::PTZ{input, PTZMove::stop, 0}}, client);
        return nullptr;
      });
  }

  // One spoken copy and one comparison per version present, not per client.
  void broadcast(const CompanionState& state) {
    if (companionConnections.empty()) return;
    std::set<std::int64_t> versions;
    for (const auto& [key, client] : companionConnections) versions.insert(client.version);
    for (const auto version : versions) {
      auto spoken = state.spoken(version);
      const auto last = lastSentCompanionStates.find(version);
      if (last != lastSentCompanionStates.end() && last->second == spoken) continue;
      const auto text = spoken.encoded();
      lastSentCompanionStates.insert_or_assign(version, std::move(spoken));
      if (!text) continue;
      for (const auto& [key, client] : companionConnections)
        if (client.version == version) send(key, *text);
    }
  }

  void stopHere() {
    ++generation;
    requestedPort.reset();
    if (retryTimer) retryTimer->cancel();
    // Before the clients are forgotten: a camera panning at a key held while the show
    // closes would otherwise pan on until someone stops it by hand.
    for (const auto& [key, client] : companionConnections) releaseHolds(key, client);
    for (auto& [key, connection] : connections) connection->close();
    connections.clear();
    companionConnections.clear();
    lastSentCompanionStates.clear();
    if (acceptor) {
      boost::system::error_code ignored;
      acceptor->close(ignored);
      acceptor.reset();
    }
    updateStatus([&] { isRunning = false; });
  }
};

LocalControlServer::LocalControlServer() : LocalControlServer(Options{}) {}

LocalControlServer::LocalControlServer(Options options) : impl_(std::make_shared<Impl>(options)) {
  impl_->thread = std::thread([impl = impl_.get()] {
    pthread_setname_np(pthread_self(), "control-api");
    impl->io.run();
  });
}

LocalControlServer::~LocalControlServer() {
  asio::post(impl_->io, [impl = impl_] { impl->stopHere(); });
  impl_->work.reset();
  // Connections may still be finishing their closes; the loop ends when nothing is left.
  impl_->thread.join();
}

void LocalControlServer::setCompanionStateProvider(StateProvider provider) {
  std::lock_guard lock(impl_->installedLock);
  impl_->provider = std::move(provider);
}

void LocalControlServer::setCompanionHandler(Handler handler) {
  std::lock_guard lock(impl_->installedLock);
  impl_->handler = std::move(handler);
}

void LocalControlServer::start() {
  asio::post(impl_->io, [impl = impl_] {
    impl->stopHere();
    impl->requestedPort = impl->options.port;
    impl->bindRetriesLeft = bindRetries;
    impl->open(impl->options.port);
  });
}

void LocalControlServer::stop() {
  asio::post(impl_->io, [impl = impl_] { impl->stopHere(); });
}

void LocalControlServer::broadcastCompanion(CompanionState state) {
  asio::post(impl_->io, [impl = impl_, state = std::move(state)] { impl->broadcast(state); });
}

bool LocalControlServer::isListening() const {
  std::lock_guard lock(impl_->statusLock);
  return impl_->isRunning;
}

std::optional<std::string> LocalControlServer::lastError() const {
  std::lock_guard lock(impl_->statusLock);
  return impl_->lastError;
}

int LocalControlServer::connectedClientCount() const {
  std::lock_guard lock(impl_->statusLock);
  return impl_->connectedCount;
}

std::uint16_t LocalControlServer::port() const {
  std::lock_guard lock(impl_->statusLock);
  return impl_->boundPort;
}

int LocalControlServer::companionClientCount() const {
  std::lock_guard lock(impl_->statusLock);
  return impl_->companionCount;
}

bool LocalControlServer::waitFor(const std::function<bool(const LocalControlServer&)>& ready,
                                 std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->statusLock);
  return impl_->statusChanged.wait_for(lock, limit, [&] {
    lock.unlock();
    const bool held = ready(*this);
    lock.lock();
    return held;
  });
}

}  // namespace vorlantic
