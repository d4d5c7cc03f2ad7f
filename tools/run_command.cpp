#include "tools/run_command.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "app/host/headless_show_host.h"
#include "tools/exit_status.h"
#include "tools/show_file_io.h"

namespace vorlantic::tools {

namespace run_command {

// A positive decimal number of seconds, as nanoseconds; none for anything else.
std::optional<std::chrono::nanoseconds> seconds(std::string_view text) {
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  // Beyond what the clock counts, it runs until a signal.
  if (value >= 9.2e9) return std::chrono::nanoseconds::max();
  const auto nanoseconds = static_cast<std::int64_t>(std::llround(value * 1e9));
  if (nanoseconds <= 0) return std::nullopt;
  return std::chrono::nanoseconds(nanoseconds);
}

int usageError(const std::string& problem) {
  print(stderr, "vorlantic run: " + problem + "\n" + std::string(runCommandUsage()));
  return kUsageStatus;
}

}  // namespace run_command

std::string_view runCommandUsage() {
  return "       vorlantic run SHOW [--for SECONDS] [--record] [--record-inputs] [--stream]\n"
         "                      [--transport] [--data]\n";
}

int runCommand(const std::vector<std::string_view>& args) {
  // Before any thread exists, so that every thread leaves them to the signal reader.
  HeadlessShowHost::blockStopSignals();

  HeadlessShowHost::Options options;
  std::optional<std::string> show;
  for (std::size_t index = 0; index < args.size(); ++index) {
    const std::string_view word = args[index];
    if (word == "--for") {
      if (index + 1 >= args.size())
        return run_command::usageError("--for needs a number of seconds.");
      const auto duration = run_command::seconds(args[++index]);
      if (!duration)
        return run_command::usageError("--for takes a positive number of seconds, not \"" +
                                       std::string(args[index]) + "\".");
      options.runFor = *duration;
    } else if (word == "--record") {
      options.record = true;
    } else if (word == "--record-inputs") {
      options.recordInputs = true;
    } else if (word == "--stream") {
      options.stream = true;
    } else if (word == "--transport") {
      options.transport = true;
    } else if (word == "--data") {
      options.data = true;
    } else if (word.starts_with("-") && word.size() > 1) {
      return run_command::usageError("unknown option \"" + std::string(word) + "\".");
    } else if (!show) {
      show = std::string(word);
    } else {
      return run_command::usageError("only one Show can run.");
    }
  }
  if (!show) return run_command::usageError("which Show should run?");
  options.show = *show;

  HeadlessShowHost::Environment environment;
  environment.say = [](const std::string& line) {
    print(stderr, line + "\n");
    std::fflush(stderr);
  };
  HeadlessShowHost host(std::move(environment));
  return host.run(options);
}

}  // namespace vorlantic::tools
