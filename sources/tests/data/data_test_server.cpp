#include "sources/tests/data/data_test_server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdlib>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vorlantic::data_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

std::string answer(int status, std::string_view body, std::string_view contentType,
                   std::string_view extraHeaders) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  if (!contentType.empty()) text += "Content-Type: " + std::string(contentType) + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
  text += extraHeaders;
  text += "\r\n";
  text += body;
  return text;
}

TLSIdentity makeTLSIdentity(const std::filesystem::path& folder, const std::string& host) {
  TLSIdentity identity{folder / "cert.pem", folder / "key.pem"};
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + host +
      " -addext subjectAltName=DNS:" + host + " -keyout " + identity.key.string() + " -out " +
      identity.certificate.string() + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("openssl could not make a certificate");
  return identity;
}

namespace {

template <class Stream>
class StreamReply final : public Reply {
 public:
  StreamReply(Stream& stream, const std::atomic<bool>& stopping)
      : stream_(stream), stopping_(stopping) {}
  void stall(std::chrono::milliseconds duration) override {
    const auto end = std::chrono::steady_clock::now() + duration;
    // A slow server is a pause on the real clock; in small steps, so that stopping ends it.
    while (!stopping_ && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  bool write(std::string_view bytes) override {
    boost::system::error_code error;
    asio::write(stream_, asio::buffer(bytes.data(), bytes.size()), error);
    return !error;
  }

 private:
  Stream& stream_;
  const std::atomic<bool>& stopping_;
};

template <class Stream>
void serve(Stream& stream, const Handler& handler, const std::atomic<bool>& stopping) {
  beast::flat_buffer buffer;
  beast::http::request<beast::http::string_body> request;
  boost::system::error_code error;
  beast::http::read(stream, buffer, request, error);
  if (error) return;
  StreamReply<Stream> reply(stream, stopping);
  handler(std::string(request.target()), reply);
}

}  // namespace

struct DataTestServer::Impl {
  asio::io_context context;
  tcp::acceptor acceptor{context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::unique_ptr<asio::ssl::context> tls;
  Handler handler;
  std::thread thread;
  std::mutex mutex;
  std::list<std::thread> connections;
  std::atomic<int> requests{0};
  std::atomic<bool> stopping{false};

  void run() {
    while (!stopping) {
      tcp::socket socket(context);
      boost::system::error_code error;
      acceptor.accept(socket, error);
      if (error || stopping) return;
      std::lock_guard lock(mutex);
      connections.emplace_back([this, socket = std::move(socket)]() mutable {
        ++requests;
        if (tls) {
          asio::ssl::stream<tcp::socket> stream(std::move(socket), *tls);
          boost::system::error_code handshake;
          stream.handshake(asio::ssl::stream_base::server, handshake);
          if (handshake) return;
          serve(stream, handler, stopping);
          boost::system::error_code ignored;
          stream.shutdown(ignored);
        } else {
          serve(socket, handler, stopping);
          boost::system::error_code ignored;
          socket.shutdown(tcp::socket::shutdown_both, ignored);
        }
      });
    }
  }
};

DataTestServer::DataTestServer(Handler handler, const TLSIdentity* identity)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  if (identity) {
    impl_->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    impl_->tls->use_certificate_chain_file(identity->certificate.string());
    impl_->tls->use_private_key_file(identity->key.string(), asio::ssl::context::pem);
  }
  impl_->thread = std::thread([this] { impl_->run(); });
}

DataTestServer::~DataTestServer() {
  impl_->stopping = true;
  // Wake the blocking accept with a connection of our own.
  {
    boost::system::error_code ignored;
    asio::io_context context;
    tcp::socket socket(context);
    socket.connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port())),
        ignored);
  }
  impl_->thread.join();
  std::lock_guard lock(impl_->mutex);
  for (auto& connection : impl_->connections) connection.join();
}

int DataTestServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string DataTestServer::url(std::string_view target) const {
  return "http://127.0.0.1:" + std::to_string(port()) + std::string(target);
}

int DataTestServer::requests() const { return impl_->requests; }

}  // namespace vorlantic::data_test
