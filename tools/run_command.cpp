#include "tools/run_command.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/host/headless_show_host.h"
#include "sources/network/vorlantic_network_receiver.h"
#include "sources/relay/stream_relay_session_keeper.h"
#include "tools/command_line.h"
#include "tools/exit_status.h"
#include "tools/program_commands.h"
#include "tools/show_file_io.h"

namespace vorlantic::tools {

namespace {
// The longest run the clock's deadline holds with room to spare: a century.
constexpr std::chrono::seconds kLongestRun{100LL * 365 * 24 * 3600};
}  // namespace

namespace run_command {

// A positive decimal number of seconds, as nanoseconds; none for anything else, and for a
// duration longer than the clock can count from now.
std::optional<std::chrono::nanoseconds> seconds(std::string_view text) {
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  if (value > static_cast<double>(kLongestRun.count())) return std::nullopt;
  const auto nanoseconds = static_cast<std::int64_t>(std::llround(value * 1e9));
  if (nanoseconds <= 0) return std::nullopt;
  return std::chrono::nanoseconds(nanoseconds);
}

}  // namespace run_command

std::string_view runCommandUsage() {
  return "vorlantic run SHOW [--for SECONDS] [--record] [--record-inputs] [--stream] "
         "[--transport] [--data] [--monitors DIR] [--answer confirm|cancel] [--start INPUT]...";
}

int runCommand(const std::vector<std::string_view>& args) {
  // Before any thread exists, so that every thread leaves them to the signal reader.
  HeadlessShowHost::blockStopSignals();

  const std::string_view line = runCommandUsage();
  const std::string usage = usageText({&line, 1});
  const CommandWords command{"vorlantic run", usage, {}};
  HeadlessShowHost::Options options;
  std::vector<std::string> shows;
  std::string duration;
  CLI::App app;
  CLI::Option* durationGiven = app.add_option("--for", duration);
  app.add_flag("--record", options.record);
  app.add_flag("--record-inputs", options.recordInputs);
  app.add_flag("--stream", options.stream);
  app.add_flag("--transport", options.transport);
  app.add_flag("--data", options.data);
  std::string monitors;
  CLI::Option* monitorsGiven = app.add_option("--monitors", monitors);
  app.add_option("--start", options.startInputs)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  std::string answer = "cancel";
  CLI::Option* answerGiven = app.add_option("--answer", answer);
  app.add_option("SHOW", shows);
  if (const std::optional<int> status = parseWords(app, args, command)) return *status;
  if (*durationGiven) {
    const auto length = run_command::seconds(duration);
    if (!length)
      return usageError(command, "--for takes a positive number of seconds up to " +
                                     std::to_string(kLongestRun.count()) + ", not \"" + duration +
                                     "\".");
    options.runFor = *length;
  }
  if (*answerGiven && answer != "confirm" && answer != "cancel")
    return usageError(command, "--answer takes confirm or cancel, not \"" + answer + "\".");
  options.answersConfirm = answer == "confirm";
  if (shows.empty()) return usageError(command, "which Show should run?");
  if (shows.size() > 1) return usageError(command, "only one Show can run.");
  options.show = shows.front();
  if (*monitorsGiven) {
    if (monitors.empty()) return usageError(command, "--monitors takes a folder.");
    options.monitors = monitors;
  }

  HeadlessShowHost::Environment environment;
  // Tests run the show on a free port instead of the control socket's own.
  if (const char* port = std::getenv("VORLANTIC_CONTROL_PORT")) {
    unsigned value = 0;
    const std::string_view text(port);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size() && value > 0 && value <= 65535)
      environment.engine.controlPort = static_cast<std::uint16_t>(value);
  }
  environment.say = [](const std::string& line) {
    print(stderr, line + "\n");
    std::fflush(stderr);
  };
  environment.writePicture = [](const PixelBuffer& picture, const std::filesystem::path& path) {
    writePNG(picture, path.string());
  };
  HeadlessShowHost host(std::move(environment));
  const int status = host.run(options);
  // Whatever network receiver the teardown left running is cancelled, and every shared
  // SRT port closed, before the process ends.
  VorlanticNetworkReceiver::cancelAllForExitWaitingAtMost(3);
  // The relay sessions the stopped inputs asked to end, so that none is left running on
  // the service; a service that does not answer is not waited for longer.
  StreamRelaySessionKeeper::waitForEndingsAtMost(std::chrono::seconds(3));
  return status;
}

}  // namespace vorlantic::tools
