#pragma once

// One accepted TCP connection of a socket server: HTTP requests read with the wire, page
// answers, control API requests handed to the owner with their bodies, the WebSocket
// upgrade, text messages assembled from frames, pings answered. Everything happens on the
// owner's network thread; sendText, close and respond may be called from any thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "control/wire/web_remote_wire.h"

namespace vorlantic {

// The owner's view of one remote's message channel.
class WebRemoteSocket {
 public:
  virtual ~WebRemoteSocket() = default;
  virtual std::string device() const = 0;
  virtual std::string peerAddress() const = 0;
  virtual void sendText(std::string text) = 0;
  virtual void close() = 0;
};

// A control API request, handed to the owner with its whole body.
struct ControlHTTPRequest {
  std::string method;
  std::string path;  // up to the first "?"
  std::map<std::string, std::string> headers;
  WebRemoteWire::Bytes body;
  // Answers on the connection and closes it; once, from any thread; nothing if it is gone.
  std::function<void(std::string status, WebRemoteWire::Bytes body)> respond;
};

namespace WebRemoteDevice {
std::string label(const std::optional<std::string>& userAgent);
}

class WebRemoteConnection final : public WebRemoteSocket,
                                  public std::enable_shared_from_this<WebRemoteConnection> {
 public:
  struct Text {
    std::string text;
  };
  struct Http {
    ControlHTTPRequest request;
  };
  struct Opened {};
  struct Closed {};
  using Event = std::variant<Text, Http, Opened, Closed>;

  using OriginTest = std::function<bool(const WebRemoteWire::Request&)>;
  using Report = std::function<void(Event)>;

  // The accepted socket and the thread it runs on, as the server made them.
  struct Transport;

  // `headTimeout`: how long a request head may take to arrive before the connection is
  // closed; an open WebSocket never times out.
  WebRemoteConnection(std::unique_ptr<Transport> transport,
                      std::optional<std::filesystem::path> pageFolder, OriginTest acceptsOrigin,
                      Report report,
                      std::chrono::milliseconds headTimeout = std::chrono::seconds(10));
  ~WebRemoteConnection() override;

  // Begins reading; every event is reported on the connection's thread.
  void start();

  std::string device() const override;
  std::string peerAddress() const override { return peerAddress_; }
  void sendText(std::string text) override;
  void close() override;

  // The body of a refused control request: {"type":"refused","reason":"unknown"}.
  static WebRemoteWire::Bytes refusalBody();

 private:
  struct State;
  void read();
  void process();
  void answerHead(WebRemoteWire::Request request);
  void beginControlRequest(WebRemoteWire::Request request);
  void handOver(WebRemoteWire::Request request, WebRemoteWire::Bytes body);
  void answerControl(std::string_view status, const WebRemoteWire::Bytes& body);
  void send(WebRemoteWire::Bytes bytes, bool closeAfter = false);
  void writeNext();
  void cancel();
  void armHeadTimer();

  std::unique_ptr<Transport> transport_;
  std::unique_ptr<State> state_;
  std::string peerAddress_;
  std::optional<std::filesystem::path> pageFolder_;
  OriginTest acceptsOrigin_;
  Report report_;
  std::chrono::milliseconds headTimeout_;
};

}  // namespace vorlantic
