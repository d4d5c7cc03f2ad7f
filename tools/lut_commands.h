#pragma once

#include <string_view>

#include "tools/show_commands.h"

namespace vorlantic::tools {

// The usage lines of the look commands, each indented to follow a "Usage: " line.
std::string_view lutCommandsUsage();

// `vorlantic lut …`; returns the exit status.
int lutCommand(const Arguments& arguments);

}  // namespace vorlantic::tools
