#include "platform/process_runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/testing/temporary_folder.h"

namespace vorlantic {
namespace {

std::string contents(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(ProcessRunner, ReportsHowTheToolEnded) {
  const struct {
    std::vector<std::string> arguments;
    double timeout;
    std::optional<ProcessRunError> expected;
  } cases[] = {
      {{"-c", "exit 0"}, 30, std::nullopt},
      {{"-c", "exit 1"}, 30, ProcessRunError::failed(1)},
      {{"-c", "exit 7"}, 30, ProcessRunError::failed(7)},
      // A short time-out on purpose: the tool would hang for a minute.
      {{"-c", "exec sleep 60"}, 0.2, ProcessRunError::timedOut()},
      // Ended for its time-out, whatever status it then gives.
      {{"-c", "trap 'exit 3' TERM; while :; do sleep 0.05; done"},
       0.2,
       ProcessRunError::timedOut()},
  };
  for (const auto& c : cases) {
    std::optional<ProcessRunError> thrown;
    try {
      ProcessRunner::run("/bin/sh", c.arguments, c.timeout);
    } catch (const ProcessRunError& error) {
      thrown = error;
    }
    EXPECT_EQ(thrown, c.expected) << c.arguments.back();
  }
}

TEST(ProcessRunner, WritesStandardOutputIntoAFreshFileInTheWorkingDirectory) {
  testsupport::TemporaryFolder folder("process-runner");
  const auto output = folder.path() / "out.txt";
  { std::ofstream(output) << "an older, longer content that must go"; }
  ProcessRunner::run("/bin/sh", {"-c", "pwd; echo two words; echo error >&2"}, 30, output,
                     folder.path());
  EXPECT_EQ(contents(output), folder.path().string() + "\ntwo words\n");
}

TEST(ProcessRunner, AToolThatCannotStartOrAnOutputThatCannotBeMadeThrows) {
  EXPECT_THROW(ProcessRunner::run("/nonexistent/tool", {}, 5), SystemError);
  EXPECT_THROW(ProcessRunner::run("/bin/true", {}, 5, "/nonexistent/folder/out.txt"), SystemError);
}

}  // namespace
}  // namespace vorlantic
