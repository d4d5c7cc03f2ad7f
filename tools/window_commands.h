#pragma once

#include <string_view>

#include "tools/command_line.h"

namespace vorlantic::tools {

std::string_view windowsCommandUsage();

// `vorlantic windows`: the windows a window input could capture, front to back, and the
// running applications, as JSON; returns the exit status.
int windowsCommand(const Arguments& arguments);

}  // namespace vorlantic::tools
