#include "control/wire/web_remote_connection.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "control/web_remote/web_remote_http.h"
#include "control/wire/web_remote_transport.h"

namespace vorlantic {
namespace connection_test {

namespace asio = boost::asio;
using asio::ip::tcp;
using WebRemoteWire::Bytes;

// A server of one connection on a free loopback port, its events collected in order.
class Harness {
 public:
  explicit Harness(
      WebRemoteConnection::OriginTest accepts = [](const auto&) { return true; },
      std::chrono::milliseconds headTimeout = std::chrono::seconds(10))
      : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        work_(asio::make_work_guard(io_)) {
    acceptor_.async_accept(
        [this, accepts, headTimeout](boost::system::error_code error, tcp::socket socket) {
          if (error) return;
          connection_ = std::make_shared<WebRemoteConnection>(
              std::make_unique<WebRemoteConnection::Transport>(std::move(socket)), std::nullopt,
              accepts, [this](WebRemoteConnection::Event event) { push(std::move(event)); },
              headTimeout);
          connection_->start();
        });
    thread_ = std::thread([this] { io_.run(); });
    client_.connect(acceptor_.local_endpoint());
  }
  ~Harness() {
    work_.reset();
    asio::post(io_, [this] {
      acceptor_.close();
      if (connection_) connection_->close();
    });
    thread_.join();
  }

  // A server that has closed may reset the rest: the test judges what it answered.
  void send(std::string_view bytes) {
    boost::system::error_code ignored;
    asio::write(client_, asio::buffer(bytes), ignored);
  }
  void send(const Bytes& bytes) {
    boost::system::error_code ignored;
    asio::write(client_, asio::buffer(bytes), ignored);
  }

  // Reads until `count` bytes have arrived or the server closes; what arrived.
  std::string receive(std::size_t count) {
    std::string out(count, '\0');
    boost::system::error_code error;
    const auto n = asio::read(client_, asio::buffer(out), error);
    out.resize(n);
    return out;
  }
  // Everything until the server closes.
  std::string receiveAll() {
    std::string out;
    boost::system::error_code error;
    asio::read(client_, asio::dynamic_buffer(out), error);
    return out;
  }

  WebRemoteConnection::Event nextEvent() {
    std::unique_lock lock(lock_);
    EXPECT_TRUE(
        arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return !events_.empty(); }));
    if (events_.empty()) return WebRemoteConnection::Closed{};
    auto event = std::move(events_.front());
    events_.pop_front();
    return event;
  }
  std::size_t pendingEvents() {
    std::lock_guard lock(lock_);
    return events_.size();
  }
  std::shared_ptr<WebRemoteConnection> connection() { return connection_; }

 private:
  void push(WebRemoteConnection::Event event) {
    std::lock_guard lock(lock_);
    events_.push_back(std::move(event));
    arrived_.notify_all();
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
  tcp::socket client_{io_};
  std::shared_ptr<WebRemoteConnection> connection_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<WebRemoteConnection::Event> events_;
};

Bytes clientFrame(std::uint8_t b0, std::string_view payload) {
  Bytes out{b0};
  const auto n = payload.size();
  if (n <= 125) {
    out.push_back(static_cast<std::uint8_t>(0x80 | n));
  } else {
    out.push_back(0x80 | 126);
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
  }
  const std::uint8_t key[4] = {1, 2, 3, 4};
  out.insert(out.end(), key, key + 4);
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(static_cast<std::uint8_t>(payload[i]) ^ key[i % 4]);
  return out;
}

const std::string kUpgrade =
    "GET /anything HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nUser-Agent: Mozilla (Android) Chrome/1\r\n\r\n";
const std::string kUpgradeAnswer =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

std::string headOf(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

TEST(WebRemoteConnection, AnswersTwoPageRequestsInOneSegmentInOrder) {
  Harness harness;
  harness.send("GET /a HTTP/1.1\r\n\r\nPOST /b HTTP/1.1\r\n\r\n");
  const auto notFound =
      WebRemoteWire::response("404 Not Found", std::nullopt, {}, WebRemoteHTTP::securityHeaders());
  const auto notAllowed = WebRemoteWire::response("405 Method Not Allowed", std::nullopt, {});
  EXPECT_EQ(harness.receive(notFound.size() + notAllowed.size()),
            std::string(notFound.begin(), notFound.end()) +
                std::string(notAllowed.begin(), notAllowed.end()));
  // The connection stays usable for a third request.
  harness.send("GET /c HTTP/1.1\r\n\r\n");
  EXPECT_EQ(harness.receive(notFound.size()), std::string(notFound.begin(), notFound.end()));
}

TEST(WebRemoteConnection, HandsControlRequestsOverByTheirLength) {
  struct Case {
    std::string headers;
    std::string body;
    std::string status;  // empty: handed over
  };
  const Case cases[] = {
      {"", "", ""},
      {"Content-Length: 5\r\n", "hello", ""},
      {"Content-Length: 65536\r\n", std::string(65536, 'x'), ""},
      {"Content-Length: 65537\r\n", "", "HTTP/1.1 413 Content Too Large"},
      {"Content-Length: 99999999999999999999999\r\n", "", "HTTP/1.1 413 Content Too Large"},
      {"Content-Length: -1\r\n", "", "HTTP/1.1 400 Bad Request"},
      {"Content-Length: abc\r\n", "", "HTTP/1.1 400 Bad Request"},
      {"Content-Length: \r\n", "", "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) {
    Harness harness;
    // The body arrives in a second segment: the head alone is not the whole request.
    harness.send("POST /v2/action?x=1 HTTP/1.1\r\n" + c.headers + "\r\n");
    if (!c.body.empty()) harness.send(c.body);
    if (c.status.empty()) {
      auto event = harness.nextEvent();
      auto* http = std::get_if<WebRemoteConnection::Http>(&event);
      ASSERT_NE(http, nullptr) << c.headers;
      EXPECT_EQ(http->request.path, "/v2/action");
      EXPECT_EQ(http->request.body.size(), c.body.size());
      harness.send("GET / HTTP/1.1\r\n\r\n");  // never processed
      http->request.respond("200 OK", Bytes{'{', '}'});
      EXPECT_EQ(harness.receiveAll(),
                "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nConnection: close\r\n"
                "Content-Length: 2\r\nContent-Type: application/json; charset=utf-8\r\n"
                "X-Content-Type-Options: nosniff\r\n\r\n{}");
    } else {
      const auto answer = harness.receiveAll();
      EXPECT_EQ(headOf(answer), c.status) << c.headers;
      EXPECT_TRUE(answer.ends_with("\r\n\r\n{\"type\":\"refused\",\"reason\":\"unknown\"}"));
    }
    EXPECT_TRUE(std::holds_alternative<WebRemoteConnection::Closed>(harness.nextEvent()));
  }
}

TEST(WebRemoteConnection, RefusesByTheOriginTest) {
  {
    Harness harness([](const auto&) { return false; });
    harness.send(kUpgrade);
    EXPECT_EQ(harness.receiveAll(),
              "HTTP/1.1 403 Forbidden\r\nCache-Control: no-store\r\nContent-Length: 0\r\n"
              "X-Content-Type-Options: nosniff\r\n\r\n");
  }
  {
    Harness harness([](const auto&) { return false; });
    harness.send("GET /v2/state HTTP/1.1\r\n\r\n");
    const auto answer = harness.receiveAll();
    EXPECT_EQ(headOf(answer), "HTTP/1.1 403 Forbidden");
    EXPECT_TRUE(answer.ends_with("{\"type\":\"refused\",\"reason\":\"unknown\"}"));
  }
}

TEST(WebRemoteConnection, AnswersABadHeadWith400AndCloses) {
  Harness harness;
  harness.send("NONSENSE\r\n\r\n");
  EXPECT_EQ(headOf(harness.receiveAll()), "HTTP/1.1 400 Bad Request");
  EXPECT_TRUE(std::holds_alternative<WebRemoteConnection::Closed>(harness.nextEvent()));
}

TEST(WebRemoteConnection, UpgradesAndAssemblesSplitAndFragmentedMessages) {
  Harness harness;
  EXPECT_EQ(harness.connection(), nullptr);
  // The head and the first frame in one segment: the frame is read after the upgrade.
  auto first = clientFrame(0x01, std::string(30000, 'a'));
  std::string bytes = kUpgrade + std::string(first.begin(), first.end());
  harness.send(bytes);
  EXPECT_EQ(harness.receive(kUpgradeAnswer.size()), kUpgradeAnswer);
  EXPECT_TRUE(std::holds_alternative<WebRemoteConnection::Opened>(harness.nextEvent()));
  EXPECT_EQ(harness.connection()->device(), "Chrome on Android");
  // The final fragment arrives in two pieces.
  auto second = clientFrame(0x80, std::string(30000, 'b'));
  harness.send(Bytes(second.begin(), second.begin() + 3));
  harness.send(Bytes(second.begin() + 3, second.end()));
  auto event = harness.nextEvent();
  ASSERT_TRUE(std::holds_alternative<WebRemoteConnection::Text>(event));
  EXPECT_EQ(std::get<WebRemoteConnection::Text>(event).text,
            std::string(30000, 'a') + std::string(30000, 'b'));
  // Invalid UTF-8 arrives with replacement characters.
  harness.send(clientFrame(0x81,
                           "a\xff"
                           "b"));
  event = harness.nextEvent();
  EXPECT_EQ(std::get<WebRemoteConnection::Text>(event).text,
            "a\xEF\xBF\xBD"
            "b");
}

TEST(WebRemoteConnection, ClosesOnAnOversizedMessage) {
  Harness harness;
  harness.send(kUpgrade);
  EXPECT_EQ(harness.receive(kUpgradeAnswer.size()), kUpgradeAnswer);
  harness.nextEvent();
  harness.send(clientFrame(0x01, std::string(40000, 'a')));
  harness.send(clientFrame(0x80, std::string(30000, 'b')));
  EXPECT_TRUE(std::holds_alternative<WebRemoteConnection::Closed>(harness.nextEvent()));
  EXPECT_EQ(harness.pendingEvents(), 0u);
}

TEST(WebRemoteConnection, AnswersPingsDropsBinaryAndEchoesClose) {
  Harness harness;
  harness.send(kUpgrade);
  EXPECT_EQ(harness.receive(kUpgradeAnswer.size()), kUpgradeAnswer);
  harness.nextEvent();
  harness.send(clientFrame(0x82, "dropped"));
  harness.send(clientFrame(0x89, "\x01\x02\x03"));
  EXPECT_EQ(harness.receive(5), "\x8A\x03\x01\x02\x03");
  harness.connection()->sendText("{\"a\":1}");
  EXPECT_EQ(harness.receive(9), "\x81\x07{\"a\":1}");
  harness.send(clientFrame(0x88, "\x03\xe8"));
  EXPECT_EQ(harness.receiveAll(), std::string("\x88\x00", 2));
  EXPECT_TRUE(std::holds_alternative<WebRemoteConnection::Closed>(harness.nextEvent()));
  EXPECT_EQ(harness.pendingEvents(), 0u);
}

TEST(WebRemoteConnection, ClosesWhenNoHeadArrivesInTime) {
  // A short limit on the real clock; the test waits for the close, not for the time.
  Harness harness([](const auto&) { return true; }, std::chrono::milliseconds(50));
  harness.send("GET / HT");
  EXPECT_TRUE(std::holds_alternative<WebRemoteConnection::Closed>(harness.nextEvent()));
  EXPECT_EQ(harness.receiveAll(), "");
}

TEST(WebRemoteDevice, NamesDevicesByUserAgent) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "A browser"},
      {"", "A browser"},
      {"Mozilla/5.0 (iPhone) CriOS/120 Safari/604", "Chrome on iPhone"},
      {"Mozilla/5.0 (Windows NT 10.0) Chrome/120 Safari/537 Edg/120", "Edge on Windows"},
      {"Companion (Windows) Chrome/1", "Bitfocus Companion"},
      {"curl/8.0", "A browser"},
      {"Mozilla/5.0 (X11; Linux x86_64)", "A browser on Linux"},
      {"Mozilla/5.0 (Macintosh) Firefox/120", "Firefox on Mac"},
  };
  for (const auto& [agent, name] : cases) EXPECT_EQ(WebRemoteDevice::label(agent), name);
}

}  // namespace connection_test
}  // namespace vorlantic
