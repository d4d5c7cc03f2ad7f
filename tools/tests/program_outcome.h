#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/tests/test_support.h"

namespace vorlantic::tool_testing {

// What a run of the built program gave: its exit status (-1 when it did not exit) and
// the text of its two output streams.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

struct ProgramOptions {
  // The folder the program starts in; the test's own when empty.
  std::filesystem::path workingFolder;
  // "NAME=value" entries that replace the inherited variables of the same names.
  std::vector<std::string> environment;
};

// The program while it runs, for a test that signals it in the middle.
class RunningProgram {
 public:
  RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const ProgramOptions& options);
  // Kills the program when it still runs.
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return child_; }
  void signal(int number);
  // What it wrote to standard error so far.
  std::string errorText() const;
  // Waits for the end at most `limit`, then kills it (status -1).
  Outcome finish(std::chrono::milliseconds limit);

 private:
  testsupport::TemporaryFolder streams_;
  pid_t child_ = -1;
};

// Runs the program with the arguments as a user would, standard input empty, and waits
// for it to end.
Outcome runProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const ProgramOptions& options = {});

}  // namespace vorlantic::tool_testing
