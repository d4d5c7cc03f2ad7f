#pragma once

#include <string_view>

#include "tools/show_commands.h"

namespace vorlantic::tools {

// The usage lines of the audio commands, one a line, as indentedUsage takes them.
std::string_view audioCommandsUsage();

// `vorlantic audio …`; returns the exit status.
int audioCommand(const Arguments& arguments);

}  // namespace vorlantic::tools
