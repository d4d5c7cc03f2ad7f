#pragma once

#include <string_view>

#include "tools/show_commands.h"

namespace vorlantic::tools {

// The usage lines of the switcher commands, each indented to follow a "Usage: " line.
std::string_view switcherCommandsUsage();

// `vorlantic switcher …`; returns the exit status.
int switcherCommand(const Arguments& arguments);

}  // namespace vorlantic::tools
