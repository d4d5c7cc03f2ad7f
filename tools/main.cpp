#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_version.h"
#include "platform/fatal_signal_handler.h"
#include "tools/audio_commands.h"
#include "tools/camera_commands.h"
#include "tools/cloud_commands.h"
#include "tools/command_line.h"
#include "tools/data_commands.h"
#include "tools/image_commands.h"
#include "tools/issue_report_commands.h"
#include "tools/loudness_command.h"
#include "tools/lut_commands.h"
#include "tools/media_commands.h"
#include "tools/multiview_commands.h"
#include "tools/overlay_commands.h"
#include "tools/picture_commands.h"
#include "tools/program_commands.h"
#include "tools/recordings_commands.h"
#include "tools/relay_commands.h"
#include "tools/run_command.h"
#include "tools/show_commands.h"
#include "tools/statistics_commands.h"
#include "tools/switcher_commands.h"
#include "tools/vst3_commands.h"
#include "tools/window_commands.h"

namespace {

// Every command's usage lines, one a line, under one another.
std::string usage() {
  namespace t = vorlantic::tools;
  std::string lines = "vorlantic [--version | --help]\n";
  for (const std::string_view each :
       {t::showCommandsUsage(), t::switcherCommandsUsage(), t::programCommandsUsage(),
        t::multiviewCommandsUsage(), t::audioCommandsUsage(), t::camerasCommandUsage(),
        t::windowsCommandUsage(), t::loudnessCommandUsage(), t::lutCommandsUsage(),
        t::pictureCommandsUsage(), t::mediaCommandUsage(), t::recordingsCommandsUsage(),
        t::imageCommandUsage(), t::dataCommandsUsage(), t::overlayCommandsUsage(),
        t::statisticsCommandsUsage(), t::vst3CommandsUsage(), t::runCommandUsage(),
        t::issueReportCommandsUsage(), t::cloudCommandsUsage(),
        t::relayCommandsUsage()}) {
    lines += each;
    if (!lines.ends_with('\n')) lines += '\n';
  }
  return t::indentedUsage(lines);
}

// The command that the words name; returns the exit status.
int run(const std::vector<std::string_view>& args);

}  // namespace

int main(int argc, char** argv) {
  vorlantic::installFatalSignalHandler();
  try {
    return run({argv + 1, argv + argc});
  } catch (const std::bad_alloc&) {
    // Whatever a command did not say itself: never the runtime's abort.
    std::fputs("There is not enough memory to finish this command.\n", stderr);
    return 1;
  }
}

namespace {

int run(const std::vector<std::string_view>& args) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(usage().c_str(), args.empty() ? stderr : stdout);
    return args.empty() ? 64 : 0;
  }
  if (args[0] == "--version") {
    std::printf("Vorlantic %s (%s)\n", vorlantic::AppVersion::short_().c_str(),
                vorlantic::AppVersion::build().c_str());
    return 0;
  }
  if (args[0] == "show") return vorlantic::tools::showCommand({args.begin() + 1, args.end()});
  if (args[0] == "switcher")
    return vorlantic::tools::switcherCommand({args.begin() + 1, args.end()});
  if (args[0] == "program") return vorlantic::tools::programCommand({args.begin() + 1, args.end()});
  if (args[0] == "multiview")
    return vorlantic::tools::multiviewCommand({args.begin() + 1, args.end()});
  if (args[0] == "audio") return vorlantic::tools::audioCommand({args.begin() + 1, args.end()});
  if (args[0] == "cameras") return vorlantic::tools::camerasCommand({args.begin() + 1, args.end()});
  if (args[0] == "windows") return vorlantic::tools::windowsCommand({args.begin() + 1, args.end()});
  if (args[0] == "loudness") {
    return vorlantic::tools::loudnessCommand({args.begin() + 1, args.end()});
  }
  if (args[0] == "lut") return vorlantic::tools::lutCommand({args.begin() + 1, args.end()});
  if (args[0] == "picture") return vorlantic::tools::pictureCommand({args.begin() + 1, args.end()});
  if (args[0] == "media") return vorlantic::tools::mediaCommand({args.begin() + 1, args.end()});
  if (args[0] == "recordings")
    return vorlantic::tools::recordingsCommand({args.begin() + 1, args.end()});
  if (args[0] == "image") return vorlantic::tools::imageCommand({args.begin() + 1, args.end()});
  if (args[0] == "data") return vorlantic::tools::dataCommand({args.begin() + 1, args.end()});
  if (args[0] == "statistics")
    return vorlantic::tools::statisticsCommand({args.begin() + 1, args.end()});
  if (args[0] == "overlay") return vorlantic::tools::overlayCommand({args.begin() + 1, args.end()});
  if (args[0] == "vst3") return vorlantic::tools::vst3Command({args.begin() + 1, args.end()});
  if (args[0] == "run") return vorlantic::tools::runCommand({args.begin() + 1, args.end()});
  if (args[0] == "issue-report")
    return vorlantic::tools::issueReportCommand({args.begin() + 1, args.end()});
  if (args[0] == "cloud") return vorlantic::tools::cloudCommand({args.begin() + 1, args.end()});
  if (args[0] == "relay") return vorlantic::tools::relayCommand({args.begin() + 1, args.end()});
  std::fprintf(stderr, "vorlantic: unknown command \"%.*s\".\n%s", static_cast<int>(args[0].size()),
               args[0].data(), usage().c_str());
  return 64;
}

}  // namespace
