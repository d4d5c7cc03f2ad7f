#pragma once

// A private Xvfb display for the window tests, an optional openbox on it, and our own X
// client (x_test_window) that maps named windows on it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/peer_process.h"
#include "platform/testing/wait_until.h"

extern char** environ;

namespace vorlantic::xtesting {

// A child process whose standard output the test reads line by line.
class Process {
 public:
  Process() = default;
  Process(std::vector<std::string> words, const std::vector<std::string>& extraEnvironment,
          bool readOutput) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = extraEnvironment;
    for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& entry : variables) envp.push_back(entry.data());
    envp.push_back(nullptr);
    int out[2] = {-1, -1};
    if (readOutput && pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (readOutput)
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child starts with no signal blocked and every signal at its default, whatever
    // this process's threads do with theirs.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (readOutput) {
      ::close(out[1]);
      output_ = out[0];
    }
  }
  Process(Process&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)),
        output_(std::exchange(other.output_, -1)),
        buffered_(std::move(other.buffered_)) {}
  Process& operator=(Process&& other) noexcept {
    end();
    pid_ = std::exchange(other.pid_, -1);
    output_ = std::exchange(other.output_, -1);
    buffered_ = std::move(other.buffered_);
    return *this;
  }
  ~Process() { end(); }

  pid_t pid() const { return pid_; }
  bool isRunning() const { return pid_ > 0; }
  void signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
  }
  // The next line of its output, waiting for it (bounded); none on time out or its end.
  std::optional<std::string> line(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const auto end = buffered_.find('\n'); end != std::string::npos) {
        std::string found = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return found;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (output_ < 0 || left.count() <= 0) return std::nullopt;
      pollfd fd{output_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[512];
      const ssize_t got = ::read(output_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffered_.append(chunk, static_cast<std::size_t>(got));
    }
  }
  void end(int number = SIGTERM) {
    if (pid_ > 0) {
      ::kill(pid_, number);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
    }
    if (output_ >= 0) ::close(output_);
    output_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffered_;
};

// Xvfb on a display number of its own choosing (it writes the number once it listens).
class Display {
 public:
  explicit Display(bool withWindowManager = false) {
    server_ = Process(
        {"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, {}, true);
    if (const auto number = server_.line()) name_ = ":" + *number;
    if (name_.empty() || !withWindowManager) return;
    // Ready once it has claimed the screen as its window manager. Now and then, in about
    // one run of ten of the test programs (never from a shell), an openbox on a fresh server
    // never does, or claims it and then maps nothing; the cause is not found.
    for (int attempt = 0; attempt < 3 && !managed_; ++attempt) {
      windowManager_ = Process({"openbox", "--sm-disable"}, {"DISPLAY=" + name_}, false);
      managed_ = testsupport::waitUntil(
          [&] {
            return testsupport::commandOutput("env DISPLAY=" + name_ +
                                              " xprop -root _NET_SUPPORTING_WM_CHECK")
                       .find("window id") != std::string::npos;
          },
          std::chrono::seconds(6), std::chrono::milliseconds(50));
    }
  }

  static bool available() {
    return testsupport::programExists("Xvfb") && testsupport::programExists("openbox") &&
           testsupport::programExists("xprop");
  }
  bool isUp() const { return !name_.empty(); }
  bool isManaged() const { return managed_; }
  static constexpr const char* stalledWindowManager =
      "openbox did not take the screen or map the client in time (a known stall of the "
      "test peer, not of the capture)";
  const std::string& name() const { return name_; }
  std::string variable() const { return "DISPLAY=" + name_; }

 private:
  Process server_;
  Process windowManager_;
  std::string name_;
  bool managed_ = false;
};

// Our client's windows; `ready` is its first line.
class TestWindows {
 public:
  TestWindows(const Display& display, std::vector<std::string> arguments) {
    std::vector<std::string> words{VORLANTIC_X_TEST_WINDOW};
    words.insert(words.end(), arguments.begin(), arguments.end());
    process_ = Process(std::move(words), {display.variable()}, true);
    const auto first = process_.line();
    if (!first || !first->starts_with("ready")) return;
    std::size_t at = 5;
    while (at < first->size()) {
      const std::size_t next = first->find(' ', at + 1);
      ids_.push_back(static_cast<std::uint32_t>(
          std::stoul(first->substr(at + 1, next == std::string::npos ? next : next - at - 1))));
      at = next == std::string::npos ? first->size() : next;
    }
  }
  bool isReady() const { return !ids_.empty(); }
  const std::vector<std::uint32_t>& ids() const { return ids_; }
  pid_t pid() const { return process_.pid(); }
  // Sends the signal and waits until the client has made the change.
  bool change(int number) {
    process_.signal(number);
    const auto answer = process_.line();
    return answer && *answer == "done " + std::to_string(number);
  }
  void end() { process_.end(); }

 private:
  Process process_;
  std::vector<std::uint32_t> ids_;
};

}  // namespace vorlantic::xtesting
