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

#include "platform/testing/test_paths.h"
#include "platform/testing/wait_until.h"

extern char** environ;

namespace vorlantic::network_peers {

inline bool programExists(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

// A port nobody uses right now for TCP or UDP: libsrt keeps a closed listener's UDP port
// for some seconds, so a port is also checked for UDP.
inline int freePort() {
  for (;;) {
    const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length);
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any = address;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool udpFree = ::bind(udp, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
    ::close(udp);
    ::close(tcp);
    if (udpFree) return ntohs(address.sin_port);
  }
}

// One child process in a group of its own, both outputs into `log`; killed by the group's
// id when the value goes.
class PeerProcess {
 public:
  PeerProcess(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~PeerProcess() { kill(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return pid_ > 0; }
  void signal(int number) {
    if (pid_ > 0) ::kill(-pid_, number);
  }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGCONT);
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  // The exit status once the process ends within the limit.
  std::optional<int> waitFor(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return std::nullopt;
    std::optional<int> status;
    testsupport::waitUntil(
        [&] {
          int raw = 0;
          if (::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
          status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
          return true;
        },
        limit);
    if (status) pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
};

inline bool portInTable(int port, std::initializer_list<const char*> tables, bool listening) {
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  for (const char* table : tables) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0 &&
          (!listening || state == "0A"))
        return true;
    }
  }
  return false;
}

// Another process listening is only seen in the kernel's tables.
inline bool waitForTCPListener(int port) {
  return testsupport::waitUntil(
      [&] {
        return portInTable(port, {"/proc/net/tcp", "/proc/net/tcp6"}, true);
      },
      std::chrono::seconds(10));
}
inline bool udpPortBound(int port) {
  return portInTable(port, {"/proc/net/udp", "/proc/net/udp6"}, false);
}
inline bool waitForUDPListener(int port) {
  return testsupport::waitUntil([&] { return udpPortBound(port); }, std::chrono::seconds(10));
}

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
