#pragma once

#include <string_view>

#include "tools/show_commands.h"

namespace vorlantic::tools {

// The usage lines of the Program commands, one a line, as indentedUsage takes them.
std::string_view programCommandsUsage();

// `vorlantic program …`; returns the exit status.
int programCommand(const Arguments& arguments);

}  // namespace vorlantic::tools
