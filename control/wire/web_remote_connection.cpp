#include "control/wire/web_remote_connection.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <charconv>
#include <deque>
#include <mutex>

#include "control/surfaces/control_protocol.h"
#include "control/web_remote/web_remote_http.h"
#include "control/wire/web_remote_transport.h"

namespace vorlantic {

namespace asio = boost::asio;
using WebRemoteWire::Bytes;

namespace {

constexpr std::size_t readSize = 65536;
constexpr std::size_t maximumMessage = 65536;
constexpr std::int64_t maximumBody = 65536;

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Invalid sequences become U+FFFD, one per maximal bad run start.
std::string replacingInvalidUtf8(const Bytes& bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const auto n = bytes.size();
  while (i < n) {
    const auto c = bytes[i];
    std::size_t extra = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k <= extra && i + k < n; ++k) {
      const auto d = bytes[i + k];
      if (d < (k == 1 ? low : 0x80) || d > (k == 1 ? high : 0xBF)) break;
    }
    if (k == extra + 1) {
      out.append(reinterpret_cast<const char*>(bytes.data() + i), extra + 1);
      i += extra + 1;
    } else {
      out += "\xEF\xBF\xBD";
      i += k;
    }
  }
  return out;
}

}  // namespace

std::string WebRemoteDevice::label(const std::optional<std::string>& userAgent) {
  if (!userAgent || userAgent->empty()) return "A browser";
  const std::string_view agent = *userAgent;
  if (contains(agent, "Companion")) return "Bitfocus Companion";
  std::string_view platform;
  if (contains(agent, "iPhone"))
    platform = "iPhone";
  else if (contains(agent, "iPad"))
    platform = "iPad";
  else if (contains(agent, "Android"))
    platform = "Android";
  else if (contains(agent, "Macintosh"))
    platform = "Mac";
  else if (contains(agent, "Windows"))
    platform = "Windows";
  else if (contains(agent, "Linux"))
    platform = "Linux";
  std::string browser = "A browser";
  if (contains(agent, "Edg/"))
    browser = "Edge";
  else if (contains(agent, "Firefox/") || contains(agent, "FxiOS/"))
    browser = "Firefox";
  else if (contains(agent, "Chrome/") || contains(agent, "CriOS/"))
    browser = "Chrome";
  else if (contains(agent, "Safari/"))
    browser = "Safari";
  if (platform.empty()) return browser;
  return browser + " on " + std::string(platform);
}

struct WebRemoteConnection::State {
  explicit State(const asio::any_io_executor& executor) : headTimer(executor) {}
  std::array<std::uint8_t, readSize> chunk{};
  Bytes buffer;
  bool isSocket = false;
  Bytes fragments;
  bool hasReportedClose = false;
  std::optional<std::pair<WebRemoteWire::Request, std::size_t>> pendingHTTP;
  bool isAnsweringHTTP = false;
  // Asio allows one write per socket at a time: later ones wait here.
  std::deque<std::pair<Bytes, bool>> writes;
  bool isWriting = false;
  bool isCancelled = false;
  asio::steady_timer headTimer;
  mutable std::mutex deviceLock;  // set on the network thread, read by owners anywhere
  std::string device = "A browser";
};

WebRemoteConnection::WebRemoteConnection(std::unique_ptr<Transport> transport,
                                         std::optional<std::filesystem::path> pageFolder,
                                         OriginTest acceptsOrigin, Report report,
                                         std::chrono::milliseconds headTimeout)
    : transport_(std::move(transport)),
      state_(std::make_unique<State>(transport_->socket.get_executor())),
      pageFolder_(std::move(pageFolder)),
      acceptsOrigin_(std::move(acceptsOrigin)),
      report_(std::move(report)),
      headTimeout_(headTimeout) {
  boost::system::error_code error;
  const auto endpoint = transport_->socket.remote_endpoint(error);
  peerAddress_ = error ? std::string() : endpoint.address().to_string();
}

WebRemoteConnection::~WebRemoteConnection() = default;

std::string WebRemoteConnection::device() const {
  std::lock_guard lock(state_->deviceLock);
  return state_->device;
}

Bytes WebRemoteConnection::refusalBody() {
  const auto text = CompanionRefusal{"refused", "unknown", {}, {}, {}}.encoded();
  return Bytes(text.begin(), text.end());
}

void WebRemoteConnection::start() {
  asio::post(transport_->socket.get_executor(), [self = shared_from_this()] {
    self->armHeadTimer();
    self->read();
  });
}

void WebRemoteConnection::armHeadTimer() {
  state_->headTimer.expires_after(headTimeout_);
  state_->headTimer.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
    if (error) return;
    if (auto self = weak.lock()) self->cancel();
  });
}

void WebRemoteConnection::read() {
  if (state_->isCancelled) return;
  transport_->socket.async_read_some(
      asio::buffer(state_->chunk),
      [self = shared_from_this()](const boost::system::error_code& error, std::size_t count) {
        if (self->state_->isCancelled) return;
        auto& buffer = self->state_->buffer;
        buffer.insert(buffer.end(), self->state_->chunk.begin(),
                      self->state_->chunk.begin() + static_cast<std::ptrdiff_t>(count));
        self->process();
        if (error) {
          self->cancel();
          return;
        }
        self->read();
      });
}

void WebRemoteConnection::process() {
  auto& s = *state_;
  while (!s.isCancelled) {
    if (s.isAnsweringHTTP) {
      s.buffer.clear();  // read but never processed
      return;
    }
    if (s.pendingHTTP) {
      const auto length = s.pendingHTTP->second;
      if (s.buffer.size() < length) return;
      Bytes body(s.buffer.begin(), s.buffer.begin() + static_cast<std::ptrdiff_t>(length));
      s.buffer.erase(s.buffer.begin(), s.buffer.begin() + static_cast<std::ptrdiff_t>(length));
      auto request = std::move(s.pendingHTTP->first);
      s.pendingHTTP.reset();
      handOver(std::move(request), std::move(body));
      return;
    }
    if (s.isSocket) {
      auto result = WebRemoteWire::parseClientFrame(s.buffer);
      if (std::holds_alternative<WebRemoteWire::Incomplete>(result)) return;
      if (std::holds_alternative<WebRemoteWire::Invalid>(result)) {
        cancel();
        return;
      }
      auto& frame = std::get<WebRemoteWire::Frame>(result);
      s.buffer.erase(s.buffer.begin(),
                     s.buffer.begin() + static_cast<std::ptrdiff_t>(frame.length));
      switch (frame.opcode) {
        case WebRemoteWire::Opcode::text:
        case WebRemoteWire::Opcode::continuation:
          s.fragments.insert(s.fragments.end(), frame.payload.begin(), frame.payload.end());
          if (s.fragments.size() > maximumMessage) {
            cancel();
            return;
          }
          if (frame.fin) {
            auto text = replacingInvalidUtf8(s.fragments);
            s.fragments.clear();
            report_(Text{std::move(text)});
          }
          break;
        case WebRemoteWire::Opcode::close:
          send(WebRemoteWire::serverFrame(WebRemoteWire::Opcode::close, {}), true);
          s.buffer.clear();
          s.isAnsweringHTTP = true;  // nothing more is read after a close
          return;
        case WebRemoteWire::Opcode::ping:
          send(WebRemoteWire::serverFrame(WebRemoteWire::Opcode::pong, frame.payload));
          break;
        case WebRemoteWire::Opcode::binary:
        case WebRemoteWire::Opcode::pong:
          break;
      }
      continue;
    }
    auto result = WebRemoteWire::parseRequest(s.buffer);
    if (std::holds_alternative<WebRemoteWire::Incomplete>(result)) return;
    if (std::holds_alternative<WebRemoteWire::Invalid>(result)) {
      s.isAnsweringHTTP = true;
      send(WebRemoteWire::response("400 Bad Request", std::nullopt, {}), true);
      return;
    }
    auto& parsed = std::get<WebRemoteWire::ParsedRequest>(result);
    s.buffer.erase(s.buffer.begin(), s.buffer.begin() + static_cast<std::ptrdiff_t>(parsed.length));
    answerHead(std::move(parsed.request));
  }
}

void WebRemoteConnection::answerHead(WebRemoteWire::Request request) {
  auto& s = *state_;
  const auto* key = request.header("sec-websocket-key");
  if (request.isWebSocketUpgrade() && key) {
    if (!acceptsOrigin_(request)) {
      s.isAnsweringHTTP = true;
      send(WebRemoteWire::response("403 Forbidden", std::nullopt, {}), true);
      return;
    }
    const auto* agent = request.header("user-agent");
    {
      std::lock_guard lock(s.deviceLock);
      s.device = WebRemoteDevice::label(agent ? std::optional<std::string>(*agent) : std::nullopt);
    }
    send(WebRemoteWire::upgradeResponse(*key));
    s.isSocket = true;
    s.headTimer.cancel();
    report_(Opened{});
    return;
  }
  if (request.path.starts_with("/v2/")) {
    beginControlRequest(std::move(request));
    return;
  }
  if (request.method == "GET")
    send(WebRemoteHTTP::page(request.path, pageFolder_));
  else
    send(WebRemoteWire::response("405 Method Not Allowed", std::nullopt, {}));
  armHeadTimer();  // the next head gets its own time
}

void WebRemoteConnection::beginControlRequest(WebRemoteWire::Request request) {
  auto& s = *state_;
  s.headTimer.cancel();
  if (!acceptsOrigin_(request)) {
    answerControl("403 Forbidden", refusalBody());
    return;
  }
  const auto* given = request.header("content-length");
  const std::string text = given ? *given : "0";
  std::int64_t length = -1;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, length);
  if (text.empty() || error == std::errc::invalid_argument || end != last || length < 0) {
    if (error == std::errc::result_out_of_range && end == last && text[0] != '-') {
      answerControl("413 Content Too Large", refusalBody());
      return;
    }
    answerControl("400 Bad Request", refusalBody());
    return;
  }
  if (error == std::errc::result_out_of_range || length > maximumBody) {
    answerControl("413 Content Too Large", refusalBody());
    return;
  }
  s.pendingHTTP.emplace(std::move(request), static_cast<std::size_t>(length));
}

void WebRemoteConnection::handOver(WebRemoteWire::Request request, Bytes body) {
  state_->isAnsweringHTTP = true;
  ControlHTTPRequest http;
  http.method = std::move(request.method);
  const auto query = request.path.find('?');
  http.path = query == std::string::npos ? request.path : request.path.substr(0, query);
  http.headers = std::move(request.headers);
  http.body = std::move(body);
  http.respond = [weak = weak_from_this()](std::string status, Bytes answer) {
    auto self = weak.lock();
    if (!self) return;
    asio::post(self->transport_->socket.get_executor(),
               [self, status = std::move(status), answer = std::move(answer)] {
                 self->answerControl(status, answer);
               });
  };
  report_(Http{std::move(http)});
}

void WebRemoteConnection::answerControl(std::string_view status, const Bytes& body) {
  state_->isAnsweringHTTP = true;
  send(WebRemoteWire::response(status, "application/json; charset=utf-8", body,
                               {{"Connection", "close"}}),
       true);
}

void WebRemoteConnection::sendText(std::string text) {
  auto frame =
      WebRemoteWire::serverFrame(WebRemoteWire::Opcode::text,
                                 {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  asio::post(transport_->socket.get_executor(),
             [self = shared_from_this(), frame = std::move(frame)]() mutable {
               self->send(std::move(frame));
             });
}

void WebRemoteConnection::close() {
  asio::post(transport_->socket.get_executor(), [self = shared_from_this()] { self->cancel(); });
}

void WebRemoteConnection::send(Bytes bytes, bool closeAfter) {
  if (state_->isCancelled) return;
  state_->writes.emplace_back(std::move(bytes), closeAfter);
  if (!state_->isWriting) writeNext();
}

void WebRemoteConnection::writeNext() {
  auto& s = *state_;
  if (s.writes.empty() || s.isCancelled) {
    s.isWriting = false;
    return;
  }
  s.isWriting = true;
  asio::async_write(
      transport_->socket, asio::buffer(s.writes.front().first),
      [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
        auto& st = *self->state_;
        if (st.isCancelled) return;
        const bool closeAfter = st.writes.front().second;
        st.writes.pop_front();
        if (error || closeAfter) {
          self->cancel();
          return;
        }
        self->writeNext();
      });
}

void WebRemoteConnection::cancel() {
  auto& s = *state_;
  if (s.isCancelled) return;
  s.isCancelled = true;
  s.headTimer.cancel();
  boost::system::error_code ignored;
  transport_->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  transport_->socket.close(ignored);
  s.writes.clear();
  if (!s.hasReportedClose) {
    s.hasReportedClose = true;
    report_(Closed{});
  }
}

}  // namespace vorlantic
