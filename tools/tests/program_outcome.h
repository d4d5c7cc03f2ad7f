#pragma once

#include <filesystem>
#include <string>
#include <vector>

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

// Runs the program with the arguments as a user would, standard input empty, and waits
// for it to end.
Outcome runProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const ProgramOptions& options = {});

}  // namespace vorlantic::tool_testing
