#include "platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>

extern char** environ;

namespace vorlantic {

ProcessRunError::ProcessRunError(Kind kind, int status, std::string description)
    : Error(std::move(description)), kind_(kind), status_(status) {}

ProcessRunError ProcessRunError::failed(int status) {
  return ProcessRunError(Kind::failed, status,
                         "The tool ended with status " + std::to_string(status) + ".");
}

ProcessRunError ProcessRunError::timedOut() {
  return ProcessRunError(Kind::timedOut, 0, "The tool took too long and was ended.");
}

namespace {

struct Descriptor {
  int value = -1;
  ~Descriptor() {
    if (value >= 0) ::close(value);
  }
};

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

int exitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
  return -1;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

void ProcessRunner::run(const std::string& executable, const std::vector<std::string>& arguments,
                        double timeout, const std::optional<std::filesystem::path>& standardOutput,
                        const std::optional<std::filesystem::path>& workingDirectory) {
  const std::string role = "process-runner";
  Descriptor output;
  if (standardOutput) {
    output.value = ::open(standardOutput->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output.value < 0) throw SystemError::fromErrno(role, errno, "Opening the tool's output");
  }
  FileActions files;
  posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output.value >= 0)
    posix_spawn_file_actions_adddup2(&files.actions, output.value, STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&files.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (workingDirectory)
    posix_spawn_file_actions_addchdir_np(&files.actions, workingDirectory->c_str());

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, executable.c_str(), &files.actions, nullptr, argv.data(), environ);
  if (spawned != 0) throw SystemError::fromErrno(role, spawned, "Starting " + executable);

  // The tool's end is awaited through a process descriptor, so the time-out needs no timer
  // thread and no polling.
  Descriptor process;
  process.value = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool timedOut = false;
  if (process.value >= 0) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(
                              static_cast<long long>(std::llround(std::max(0.0, timeout) * 1000)));
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timedOut = true;
        break;
      }
      pollfd entry{process.value, POLLIN, 0};
      const int ready =
          ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
      if (ready > 0) break;
      if (ready < 0 && errno != EINTR) break;
    }
    if (timedOut) ::kill(pid, SIGTERM);
  }
  const int status = waitFor(pid);
  if (timedOut) throw ProcessRunError::timedOut();
  const int exit = exitStatus(status);
  if (exit != 0) throw ProcessRunError::failed(exit);
}

}  // namespace vorlantic
