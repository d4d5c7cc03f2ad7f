#pragma once

#include <string_view>

#include "tools/show_commands.h"

namespace vorlantic::tools {

// The usage lines of the look commands, one a line, as indentedUsage takes them.
std::string_view lutCommandsUsage();

// `vorlantic lut …`; returns the exit status.
int lutCommand(const Arguments& arguments);

}  // namespace vorlantic::tools
