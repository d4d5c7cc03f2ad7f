#include "tools/tests/program_outcome.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string_view>

#include "gtest/gtest.h"
#include "platform/tests/test_support.h"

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

Outcome runProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const ProgramOptions& options) {
  const testsupport::TemporaryFolder streams;
  const std::string out = (streams.path() / "stdout").string();
  const std::string err = (streams.path() / "stderr").string();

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
  pid_t child = -1;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Outcome result;
  if (spawned != 0) {
    ADD_FAILURE() << "could not start " << program;
    return result;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = testsupport::readText(out);
  result.err = testsupport::readText(err);
  return result;
}

}  // namespace vorlantic::tool_testing
