#include "tools/tests/program_outcome.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string_view>
#include <thread>

#include "gtest/gtest.h"
#include "platform/testing/wait_until.h"

extern char** environ;

namespace vorlantic::tool_testing {

namespace {

bool replaced(std::string_view entry, const std::vector<std::string>& environment) {
  for (const std::string& own : environment) {
    const std::size_t equals = own.find('=');
    if (entry.starts_with(std::string_view(own).substr(0, equals + 1))) return true;
  }
  return false;
}

}  // namespace

RunningProgram::RunningProgram(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const ProgramOptions& options) {
  const std::string out = (streams_.path() / "stdout").string();
  const std::string err = (streams_.path() / "stderr").string();

  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment = options.environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (!replaced(*entry, options.environment)) environment.emplace_back(*entry);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!options.workingFolder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
  const int spawned = posix_spawn(&child_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    child_ = -1;
    ADD_FAILURE() << "could not start " << program;
  }
}

RunningProgram::~RunningProgram() {
  if (child_ <= 0) return;
  ::kill(child_, SIGKILL);
  int status = 0;
  while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
}

void RunningProgram::signal(int number) {
  if (child_ > 0) ::kill(child_, number);
}

std::string RunningProgram::errorText() const {
  return testsupport::readText(streams_.path() / "stderr");
}

Outcome RunningProgram::finish(std::chrono::milliseconds limit) {
  Outcome result;
  if (child_ > 0) {
    int status = 0;
    pid_t done = 0;
    testsupport::waitUntil([&] { return (done = ::waitpid(child_, &status, WNOHANG)) != 0; },
                           limit);
    if (done == child_) {
      child_ = -1;
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
      ADD_FAILURE() << "the program did not end in time";
    }
  }
  result.out = testsupport::readText(streams_.path() / "stdout");
  result.err = testsupport::readText(streams_.path() / "stderr");
  return result;
}

Outcome runProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const ProgramOptions& options) {
  return RunningProgram(program, arguments, options).finish(std::chrono::hours(24));
}

}  // namespace vorlantic::tool_testing
