#pragma once

// Runs a command-line tool directly (no shell) and waits for it, ending it when it runs
// too long.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace vorlantic {

// A tool that ended otherwise than with status 0.
class ProcessRunError : public Error {
 public:
  enum class Kind { failed, timedOut };

  static ProcessRunError failed(int status);
  static ProcessRunError timedOut();

  Kind kind() const noexcept { return kind_; }
  int status() const noexcept { return status_; }  // the exit status, for failed
  bool operator==(const ProcessRunError& other) const noexcept {
    return kind_ == other.kind_ && status_ == other.status_;
  }

 private:
  ProcessRunError(Kind kind, int status, std::string description);
  Kind kind_;
  int status_;
};

struct ProcessRunner {
  // Runs `executable` (an absolute path) with `arguments`; standard input and error are
  // the null device, standard output `standardOutput` (made empty first) or the null
  // device. Returns when the tool ended with status 0. Throws ProcessRunError when it
  // ended otherwise or ran longer than `timeout` seconds (it is then sent SIGTERM), and
  // SystemError when the output file cannot be made or the tool cannot be started.
  static void run(const std::string& executable, const std::vector<std::string>& arguments,
                  double timeout,
                  const std::optional<std::filesystem::path>& standardOutput = std::nullopt,
                  const std::optional<std::filesystem::path>& workingDirectory = std::nullopt);
};

}  // namespace vorlantic
