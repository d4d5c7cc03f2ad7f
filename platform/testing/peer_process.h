#pragma once

// Real peers of the tests as child processes: each in a process group of its own, stopped
// by its own id, on free loopback ports, with the kernel's socket tables to tell when a
// peer listens.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/wait_until.h"

extern char** environ;

namespace vorlantic::testsupport {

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

// Starts a child in a process group of its own (so that stopping the group stops what it
// started, such as timeout's child), reading /dev/null, both outputs into `log`; -1 when
// it cannot start.
inline pid_t spawnInOwnGroup(const std::vector<std::string>& arguments,
                             const std::filesystem::path& log, char* const* environment) {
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
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environment) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// One child process in a group of its own; killed (by the group's id) when the value goes.
class PeerProcess {
 public:
  PeerProcess(const std::vector<std::string>& arguments, const std::filesystem::path& log,
              const std::vector<std::string>& extraEnvironment = {}) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    for (const auto& entry : extraEnvironment) environment.push_back(entry);
    std::vector<char*> envp;
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    pid_ = spawnInOwnGroup(arguments, log, envp.data());
  }
  ~PeerProcess() { kill(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return pid_ > 0; }

  // The exit status once the process ends within the limit; none when it did not.
  std::optional<int> waitFor(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return status_;
    const bool ended = waitUntil(
        [&] {
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
          status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return true;
        },
        limit);
    if (!ended) return std::nullopt;
    pid_ = -1;
    return status_;
  }

  void signal(int number) {
    if (pid_ > 0) ::kill(-pid_, number);
  }

  void kill() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGCONT);  // a peer a test stopped ends as soon as one that runs
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs a command to its end (bounded by `timeout`) and gives its standard output.
inline std::string commandOutput(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(("timeout 30 " + command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  ::pclose(pipe);
  return text;
}

// Whether a TCP socket listens on the loopback port, read from /proc so that a
// one-shot listener (ffmpeg -listen 1) is not spent on the question.
// Listening on the port, or, with `orServing`, already holding a connection it accepted
// there: a single-connection server (ffmpeg -listen 1) stops listening once a client
// that keeps retrying has reached it, which can be before a poll sees it listen.
inline bool tcpPortListening(int port, bool orServing = false) {
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if ((state == "0A" || (orServing && state == "01")) && local.size() > 5 &&
          local.compare(local.size() - 5, 5, wanted) == 0)
        return true;
    }
  }
  return false;
}

// Waits until a server is up on the port (ffmpeg takes a moment to start), listening or
// already serving a client that reached it first.
inline bool waitForTCPListener(int port,
                               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return waitUntil([&] { return tcpPortListening(port, true); }, limit);
}

// Whether a UDP socket is bound to the loopback port (an SRT listener is up).
inline bool udpPortBound(int port) {
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local;
      fields >> slot >> local;
      if (local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0) return true;
    }
  }
  return false;
}

inline bool waitForUDPListener(int port,
                               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return waitUntil([&] { return udpPortBound(port); }, limit);
}

}  // namespace vorlantic::testsupport
