#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "control/surfaces/companion_state_builder.h"
#include "control/surfaces/control_conditions.h"
#include "control/surfaces/local_control_server.h"
#include "model/file/show_file_codec.h"
#include "model/show/show.h"

namespace vorlantic {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

Uuid numbered(std::uint32_t n) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[12] = static_cast<std::uint8_t>(n >> 24);
  bytes[13] = static_cast<std::uint8_t>(n >> 16);
  bytes[14] = static_cast<std::uint8_t>(n >> 8);
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}

// 100 image inputs and 50 enabled mappings, each cutting to one of them.
Show hundredInputShow() {
  Show show = Show::new_(numbered(1));
  show.name = "Benchmark";
  for (std::uint32_t n = 0; n < 100; ++n) {
    ShowInput input;
    input.id = numbered(1000 + n);
    input.name = "Input " + std::to_string(n + 1);
    ImageInputSettings images;
    images.items = {{numbered(5000 + n), "/tmp/picture-" + std::to_string(n) + ".png"}};
    input.source = images;
    show.inputs.push_back(input);
  }
  for (std::uint32_t n = 0; n < 50; ++n) {
    ShowControlMapping mapping;
    mapping.id = numbered(3000 + n);
    mapping.name = "Key " + std::to_string(n + 1);
    mapping.color = ControlColor::blue;
    AutomationAction action;
    action.id = numbered(4000 + n);
    action.targetInputID = numbered(1000 + n);
    action.kind = AutomationActionKind::Cut{};
    mapping.steps = {HotkeyStep{action, 0}};
    show.controlMappings.push_back(mapping);
  }
  show.switcher.programInputID = numbered(1000);
  return show;
}

CompanionState built(const Show& show) {
  ControlRunningFacts running;
  running.programInputID = numbered(1000);
  return CompanionStateBuilder::state(show, ControlConditions::webRemote(show, running), {});
}

// Building and encoding the state of the show, on every change it is sent for; its ratio
// to decoding the same show's file below is the figure to watch: at most 1.
void BM_BuildAndEncodeState100Inputs50Mappings(benchmark::State& state) {
  const Show show = hundredInputShow();
  for (auto _ : state) {
    auto text = built(show).spoken(2).encoded();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_BuildAndEncodeState100Inputs50Mappings)->Unit(benchmark::kMicrosecond);

void BM_DecodeSameShowFile(benchmark::State& state) {
  const std::string bytes = ShowFileCodec::encode(hundredInputShow(), "/tmp");
  for (auto _ : state) {
    auto show = ShowFileCodec::decodeStored(bytes);
    benchmark::DoNotOptimize(show);
  }
}
BENCHMARK(BM_DecodeSameShowFile)->Unit(benchmark::kMicrosecond);

// What an unchanged broadcast costs the server: one spoken copy and one comparison per
// version present, whatever the number of clients. Target: under 1% of a 20 ms frame.
void BM_UnchangedStateSpokenAndComparedForTwoVersions(benchmark::State& state) {
  const auto current = built(hundredInputShow());
  const auto last1 = current.spoken(1);
  const auto last2 = current.spoken(2);
  for (auto _ : state) {
    const bool same = current.spoken(1) == last1 && current.spoken(2) == last2;
    benchmark::DoNotOptimize(same);
  }
}
BENCHMARK(BM_UnchangedStateSpokenAndComparedForTwoVersions)->Unit(benchmark::kMicrosecond);

// A blocking WebSocket client over loopback that has said hello.
class Client {
 public:
  Client(std::uint16_t port, int version) {
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    timeval limit{10, 0};
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    write(
        "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    asio::read_until(socket_, asio::dynamic_buffer(buffer_), "\r\n\r\n");
    buffer_.erase(0, buffer_.find("\r\n\r\n") + 4);
    send(version == 1 ? R"({"type":"hello","client":"companion"})"
                      : R"({"type":"hello","client":"bench","protocol":2})");
    message();  // the state at hello
  }
  void send(std::string_view text) {
    std::string frame{'\x81', static_cast<char>(0x80 | text.size())};
    frame += std::string("\0\0\0\0", 4);
    frame += text;
    write(frame);
  }
  void write(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes)); }
  std::string message() {
    while (true) {
      if (buffer_.size() >= 2) {
        std::size_t header = 2;
        std::size_t length = static_cast<unsigned char>(buffer_[1]) & 0x7F;
        if (length == 126 && buffer_.size() >= 4) {
          length = (static_cast<unsigned char>(buffer_[2]) << 8) |
                   static_cast<unsigned char>(buffer_[3]);
          header = 4;
        } else if (length == 127 && buffer_.size() >= 10) {
          length = 0;
          for (int i = 2; i < 10; ++i)
            length = length << 8 | static_cast<unsigned char>(buffer_[i]);
          header = 10;
        }
        if (length < 126 || header > 2) {
          if (buffer_.size() >= header + length) {
            auto payload = buffer_.substr(header, length);
            buffer_.erase(0, header + length);
            return payload;
          }
        }
      }
      char chunk[65536];
      const auto n = socket_.read_some(asio::buffer(chunk));
      buffer_.append(chunk, n);
    }
  }

 private:
  asio::io_context io_;
  tcp::socket socket_{io_};
  std::string buffer_;
};

// One unchanged broadcast to 20 admitted clients (10 of each version), measured up to a
// ping's answer on one of them: an upper bound that includes a loopback round trip.
void BM_UnchangedBroadcastTo20ClientsUpToAPing(benchmark::State& state) {
  const auto current = built(hundredInputShow());
  LocalControlServer::Options options;
  options.port = 0;
  LocalControlServer server(options);
  server.setCompanionStateProvider([current] { return current; });
  server.start();
  server.waitFor([](const auto& s) { return s.isListening(); }, std::chrono::seconds(10));
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 20; ++i)
    clients.push_back(std::make_unique<Client>(server.port(), i % 2 == 0 ? 1 : 2));
  server.broadcastCompanion(current);  // the first broadcast is sent: states stored
  for (auto& client : clients) client->message();
  auto& probe = *clients.front();
  for (auto _ : state) {
    server.broadcastCompanion(current);
    probe.send(R"({"type":"ping"})");
    auto pong = probe.message();
    benchmark::DoNotOptimize(pong);
  }
}
BENCHMARK(BM_UnchangedBroadcastTo20ClientsUpToAPing)->Unit(benchmark::kMicrosecond);

// The ping's round trip alone, to read the broadcast's share from the one above.
void BM_PingRoundTrip(benchmark::State& state) {
  LocalControlServer::Options options;
  options.port = 0;
  LocalControlServer server(options);
  server.setCompanionStateProvider([] { return CompanionState{}; });
  server.start();
  server.waitFor([](const auto& s) { return s.isListening(); }, std::chrono::seconds(10));
  Client probe(server.port(), 2);
  for (auto _ : state) {
    probe.send(R"({"type":"ping"})");
    auto pong = probe.message();
    benchmark::DoNotOptimize(pong);
  }
}
BENCHMARK(BM_PingRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlantic
