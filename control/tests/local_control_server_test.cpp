#include "control/surfaces/local_control_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "model/tests/numbered_values.h"

namespace vorlantic {
namespace server_test {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

// A blocking WebSocket client of our own over a real loopback socket; every read gives up
// after 10 s so a fault fails the test instead of hanging it.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    timeval limit{10, 0};
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  void write(std::string_view bytes) {
    boost::system::error_code ignored;
    asio::write(socket_, asio::buffer(bytes), ignored);
  }
  // The upgrade's first answer line.
  std::string upgrade(const std::string& extraHeaders = "") {
    write(
        "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
        extraHeaders + "\r\n");
    std::string head;
    boost::system::error_code error;
    asio::read_until(socket_, asio::dynamic_buffer(buffer_), "\r\n\r\n", error);
    const auto end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) return "";
    head = buffer_.substr(0, buffer_.find("\r\n"));
    buffer_.erase(0, end + 4);
    return head;
  }
  void sendText(std::string_view text) {
    std::string frame{'\x81'};
    if (text.size() <= 125) {
      frame += static_cast<char>(0x80 | text.size());
    } else {
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>(text.size() >> 8);
      frame += static_cast<char>(text.size() & 0xFF);
    }
    frame += std::string("\0\0\0\0", 4);  // a zero key leaves the payload as it is
    frame += text;
    write(frame);
  }
  // The next text message, or "" when the server closed.
  std::string message() {
    while (true) {
      if (buffer_.size() >= 2) {
        std::size_t header = 2;
        std::size_t length = static_cast<unsigned char>(buffer_[1]) & 0x7F;
        if (length == 126 && buffer_.size() >= 4) {
          length = (static_cast<unsigned char>(buffer_[2]) << 8) |
                   static_cast<unsigned char>(buffer_[3]);
          header = 4;
        }
        if (length != 126 && buffer_.size() >= header + length) {
          auto payload = buffer_.substr(header, length);
          buffer_.erase(0, header + length);
          return payload;
        }
      }
      if (!readMore()) return "";
    }
  }
  // Whether the server has closed (end of stream with nothing more to read).
  bool isClosedByServer() {
    while (readMore()) {
    }
    return closed_;
  }

 private:
  bool readMore() {
    char chunk[4096];
    boost::system::error_code error;
    const auto n = socket_.read_some(asio::buffer(chunk), error);
    if (error == asio::error::eof || error == asio::error::connection_reset) closed_ = true;
    if (error) return false;
    buffer_.append(chunk, n);
    return true;
  }

  asio::io_context io_;
  tcp::socket socket_{io_};
  std::string buffer_;
  bool closed_ = false;
};

CompanionState named(std::string show, std::optional<std::string> transition = std::nullopt) {
  CompanionState state;
  state.show = std::move(show);
  state.transition = std::move(transition);
  return state;
}

// "type/show" of a state message, or the message itself when it is none.
std::string stateOf(const std::string& message) {
  const auto json = nlohmann::json::parse(message, nullptr, false);
  if (!json.is_object() || !json.contains("show")) return message;
  return json["type"].get<std::string>() + "/" + json["show"].get<std::string>();
}

std::unique_ptr<LocalControlServer> listeningServer(LocalControlServer::Options options = {}) {
  options.port = 0;  // a free port chosen by the system
  auto server = std::make_unique<LocalControlServer>(options);
  server->setCompanionStateProvider([] { return named("S"); });
  server->start();
  EXPECT_TRUE(server->waitFor([](const auto& s) { return s.isListening(); }, 10s));
  return server;
}

TEST(LocalControlServer, AcceptsOnlyRequestsOfThisSocket) {
  const std::pair<std::map<std::string, std::string>, bool> cases[] = {
      {{}, true},
      {{{"host", "127.0.0.1:49721"}}, true},
      {{{"host", "LOCALHOST:49721"}}, true},
      {{{"host", "[::1]:49721"}}, true},
      {{{"host", "127.0.0.1"}}, false},
      {{{"host", "127.0.0.1:8080"}}, false},
      {{{"host", "evil.example:49721"}}, false},
      {{{"origin", "http://127.0.0.1:49721"}, {"host", "127.0.0.1:49721"}}, false},
      {{{"origin", "null"}}, false},
  };
  for (const auto& [headers, accepted] : cases)
    EXPECT_EQ(LocalControlServer::acceptsHeaders(headers, 49721), accepted);
}

TEST(LocalControlServer, RetriesWhileThePortIsTakenThenFails) {
  asio::io_context io;
  tcp::acceptor holder(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  LocalControlServer server({holder.local_endpoint().port(), 1ms, 10s, {}});
  server.start();
  ASSERT_TRUE(server.waitFor([](const auto& s) { return s.lastError().has_value(); }, 10s));
  EXPECT_FALSE(server.isListening());
  EXPECT_NE(server.lastError()->find("in use"), std::string::npos) << *server.lastError();
}

TEST(LocalControlServer, ListensOnceThePortIsFreedDuringTheRetries) {
  asio::io_context io;
  auto holder =
      std::make_unique<tcp::acceptor>(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = holder->local_endpoint().port();
  LocalControlServer server({port, 50ms, 10s, {}});
  server.start();
  holder.reset();
  ASSERT_TRUE(server.waitFor([](const auto& s) { return s.isListening(); }, 10s));
  EXPECT_EQ(server.port(), port);
  EXPECT_FALSE(server.lastError());
}

TEST(LocalControlServer, AdmitsHellosAndBroadcastsPerVersion) {
  auto server = listeningServer();
  Client v1(server->port()), v2(server->port());
  EXPECT_EQ(v1.upgrade(), "HTTP/1.1 101 Switching Protocols");
  EXPECT_EQ(v2.upgrade("User-Agent: script/1\r\n"), "HTTP/1.1 101 Switching Protocols");
  // Before hello: refused, and still connected.
  v1.sendText(R"({"type":"action","verb":"cut","requestID":"r"})");
  EXPECT_EQ(v1.message(), R"({"type":"refused","reason":"unknown"})");
  v1.sendText(R"({"type":"hello","client":"companion"})");
  EXPECT_EQ(stateOf(v1.message()), "companionState/S");
  v2.sendText(R"({"type":"hello","client":"Script","protocol":2})");
  EXPECT_EQ(stateOf(v2.message()), "state/S");

  server->broadcastCompanion(named("n1"));
  EXPECT_EQ(stateOf(v1.message()), "companionState/n1");
  EXPECT_EQ(stateOf(v2.message()), "state/n1");
  // An equal state again: nothing. Then a change only version 2 hears of.
  server->broadcastCompanion(named("n1"));
  server->broadcastCompanion(named("n1", "fade"));
  const auto changed = nlohmann::json::parse(v2.message());
  EXPECT_EQ(changed["transition"], "fade");
  // The next message each gets is the answer to its ping: nothing came in between.
  v1.sendText(R"({"type":"ping","requestID":"p"})");
  EXPECT_EQ(v1.message(), R"({"type":"pong"})");
  // Without a handler every request is stale, followed by the state.
  v2.sendText(R"({"type":"action","verb":"cut","requestID":"a"})");
  EXPECT_EQ(v2.message(), R"({"type":"refused","reason":"stale","requestID":"a"})");
  EXPECT_EQ(stateOf(v2.message()), "state/S");
  v2.sendText("not json");
  EXPECT_EQ(v2.message(), R"({"type":"refused","reason":"unknown"})");
}

TEST(LocalControlServer, AnswersRequestsThroughTheHandler) {
  auto server = listeningServer();
  server->setCompanionHandler(
      [](const CompanionRequest& request, const ControlProtocolClient& client) {
        EXPECT_EQ(client.name, "Script");
        if (std::holds_alternative<CompanionRequest::PTZ>(request.value))
          return CompanionCommandOutcome::refused("wrongValue", "f");
        return CompanionCommandOutcome::done();
      });
  Client client(server->port());
  client.upgrade();
  client.sendText(R"({"type":"hello","client":"Script","protocol":2})");
  client.message();
  client.sendText(R"({"type":"action","verb":"cut"})");  // done without identifier: no reply
  client.sendText(R"({"type":"action","verb":"cut","requestID":"x"})");
  EXPECT_EQ(client.message(), R"({"type":"done","requestID":"x"})");
  client.sendText(
      R"({"type":"ptz","inputID":"8a1c3f2e-0b4d-4e5f-9a6b-7c8d9e0f1a2b","move":"left","requestID":"z"})");
  EXPECT_EQ(client.message(),
            R"({"type":"refused","reason":"wrongValue","requestID":"z","field":"f"})");
}

// The handler and the provider run on the owner's queue, here a thread of the test's own;
// a connection that held a camera move is stopped there when it closes.
TEST(LocalControlServer, RunsTheHandlerOnTheOwnersQueueAndStopsHeldMovesOnClose) {
  asio::io_context owner;
  auto work = asio::make_work_guard(owner);
  std::thread ownerThread([&] { owner.run(); });
  const auto ownerID = ownerThread.get_id();
  LocalControlServer::Options options;
  options.owner = [&owner](std::function<void()> task) { asio::post(owner, std::move(task)); };
  auto server = listeningServer(options);
  std::mutex lock;
  std::condition_variable stopped;
  std::vector<CompanionRequest> requests;
  bool onOwner = true;
  server->setCompanionHandler([&](const CompanionRequest& request, const ControlProtocolClient&) {
    std::lock_guard held(lock);
    onOwner = onOwner && std::this_thread::get_id() == ownerID;
    requests.push_back(request);
    stopped.notify_all();
    return CompanionCommandOutcome::done();
  });
  {
    Client client(server->port());
    client.upgrade();
    client.sendText(R"({"type":"hello","client":"Deck","protocol":2})");
    EXPECT_EQ(stateOf(client.message()), "state/S");
    const auto input = testsupport::id(7).string();
    client.sendText(R"({"type":"ptz","inputID":")" + input + R"(","move":"left","requestID":"l"})");
    EXPECT_EQ(client.message(), R"({"type":"done","requestID":"l"})");
  }
  std::unique_lock held(lock);
  ASSERT_TRUE(stopped.wait_for(held, 10s, [&] { return requests.size() == 2; }));
  EXPECT_TRUE(onOwner);
  EXPECT_EQ(requests[1],
            (CompanionRequest{CompanionRequest::PTZ{testsupport::id(7), PTZMove::stop, 0}}));

  // A move still held when the server stops is stopped too.
  Client holding(server->port());
  holding.upgrade();
  holding.sendText(R"({"type":"hello","client":"Deck","protocol":2})");
  holding.message();
  held.unlock();
  holding.sendText(R"({"type":"ptz","inputID":")" + testsupport::id(8).string() +
                   R"(","move":"zoomIn","requestID":"i"})");
  EXPECT_EQ(holding.message(), R"({"type":"done","requestID":"i"})");
  server->stop();
  held.lock();
  ASSERT_TRUE(stopped.wait_for(held, 10s, [&] { return requests.size() == 4; }));
  EXPECT_EQ(requests[3],
            (CompanionRequest{CompanionRequest::PTZ{testsupport::id(8), PTZMove::stop, 0}}));
  held.unlock();
  server.reset();
  work.reset();
  ownerThread.join();
}

TEST(LocalControlServer, RefusesWebPagesAndForeignHosts) {
  auto server = listeningServer();
  for (const std::string headers : {"Origin: http://example.com\r\n", "Host: evil.example\r\n"}) {
    Client client(server->port());
    EXPECT_EQ(client.upgrade(headers), "HTTP/1.1 403 Forbidden");
    EXPECT_TRUE(client.isClosedByServer());
  }
}

TEST(LocalControlServer, ServesTheStateToCurl) {
  auto server = listeningServer();
  const auto url = "http://127.0.0.1:" + std::to_string(server->port()) + "/v2/state";
  const std::pair<std::string, std::string> cases[] = {
      {"curl -s -o /dev/null -w %{http_code} " + url, "200"},
      {"curl -s -o /dev/null -w %{http_code} -X POST " + url, "405"},
      {"curl -s -o /dev/null -w %{http_code} -H 'Origin: http://a' " + url, "403"},
      {"curl -s -o /dev/null -w %{http_code} -H 'Host: rebound.example' " + url, "403"},
      {"curl -s -o /dev/null -w %{http_code} " + url + "x", "404"},
  };
  for (const auto& [command, expected] : cases) {
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char chunk[256];
    while (const auto n = fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
    pclose(pipe);
    EXPECT_EQ(out, expected) << command;
  }
}

TEST(LocalControlServer, KeepsAtMost64ConnectionsOpen) {
  auto server = listeningServer();
  std::vector<std::unique_ptr<Client>> idle;
  for (std::size_t i = 0; i < LocalControlServer::maximumConnections; ++i)
    idle.push_back(std::make_unique<Client>(server->port()));
  ASSERT_TRUE(server->waitFor([](const auto& s) { return s.connectedClientCount() == 64; }, 10s));
  Client refused(server->port());
  EXPECT_TRUE(refused.isClosedByServer());
  idle.pop_back();
  ASSERT_TRUE(server->waitFor([](const auto& s) { return s.connectedClientCount() == 63; }, 10s));
  Client served(server->port());
  EXPECT_EQ(served.upgrade(), "HTTP/1.1 101 Switching Protocols");
}

TEST(LocalControlServer, ClosesAConnectionWhoseHeadDoesNotArrive) {
  LocalControlServer::Options options;
  options.headTimeout = 50ms;  // short on the real clock; the test waits for the close
  auto server = listeningServer(options);
  Client slow(server->port());
  slow.write("GET / HTTP/1.1\r\n");
  EXPECT_TRUE(slow.isClosedByServer());
}

}  // namespace server_test
}  // namespace vorlantic
