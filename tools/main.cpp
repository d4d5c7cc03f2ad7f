#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_version.h"
#include "tools/show_commands.h"

namespace {

constexpr const char* kUsage =
    "Usage: vorlantic [--version | --help]\n"
    "       vorlantic show new [--name NAME]\n"
    "       vorlantic show check FILE\n"
    "       vorlantic show open FILE\n"
    "       vorlantic show save FILE --to NEWFILE\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 64 : 0;
  }
  if (args[0] == "--version") {
    std::printf("Vorlantic %s (%s)\n", vorlantic::AppVersion::short_().c_str(),
                vorlantic::AppVersion::build().c_str());
    return 0;
  }
  if (args[0] == "show") return vorlantic::tools::showCommand({args.begin() + 1, args.end()});
  std::fprintf(stderr, "vorlantic: unknown command \"%.*s\".\n%s", static_cast<int>(args[0].size()),
               args[0].data(), kUsage);
  return 64;
}
