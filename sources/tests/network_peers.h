#pragma once

// Real peers of the network-source tests: ffmpeg senders and listeners as child
// processes in groups of their own, stopped by their own ids, on free loopback ports;
// and plain sockets that hold a port or answer a connection the way a faulty server does.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/peer_process.h"
#include "platform/testing/test_paths.h"
#include "platform/testing/wait_until.h"


namespace vorlantic::network_peers {

using testsupport::freePort;
using testsupport::PeerProcess;
using testsupport::programExists;
using testsupport::udpPortBound;
using testsupport::waitForTCPListener;
using testsupport::waitForUDPListener;

// Debian's GStreamer RTSP server, run by the system Python 3 (python3-gi).
inline bool hasGStreamerRTSPServer() {
  return std::system(
             "/usr/bin/python3 -c 'import gi; gi.require_version(\"GstRtspServer\", "
             "\"1.0\"); from gi.repository import GstRtspServer' >/dev/null 2>&1") == 0;
}

// Serves a live H.264 picture with raw stereo sound at rtsp://127.0.0.1:PORT/camera.
inline std::vector<std::string> rtspServerArguments(int port) {
  return {"/usr/bin/python3",
          (testsupport::testFixtures("sources") / "rtsp_test_server.py").string(),
          std::to_string(port)};
}

// A TCP server on a loopback port that accepts connections and either closes each at once
// or holds it without a word; counts the connections it accepted.
class FaultyServer {
 public:
  enum class Manner { closes, holds };
  explicit FaultyServer(Manner manner) : manner_(manner) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(fd_, 16);
    thread_ = std::thread([this] {
      for (;;) {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        ++accepted_;
        if (manner_ == Manner::closes)
          ::close(client);
        else
          held_.push_back(client);
      }
    });
  }
  ~FaultyServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    for (const int client : held_) ::close(client);
  }
  int port() const { return port_; }
  int accepted() const { return accepted_.load(); }

 private:
  Manner manner_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::vector<int> held_;
  std::thread thread_;
};

// Holds a port (TCP listening, or UDP bound on every address) as another program would.
class HeldPort {
 public:
  HeldPort(int port, bool udp) {
    fd_ = ::socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!udp && bound_) ::listen(fd_, 1);
  }
  ~HeldPort() { ::close(fd_); }
  bool bound() const { return bound_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace vorlantic::network_peers
