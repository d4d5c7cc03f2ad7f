#pragma once

#include <string_view>
#include <vector>

namespace vorlantic::tools {

// "vorlantic run SHOW [--for SECONDS] [--record] [--stream]": the show's live engine
// without windows, until the time passes or SIGINT or SIGTERM arrives.
int runCommand(const std::vector<std::string_view>& args);
std::string_view runCommandUsage();

}  // namespace vorlantic::tools
