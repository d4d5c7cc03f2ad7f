#pragma once

#include <string_view>

#include "tools/show_commands.h"

namespace vorlantic::tools {

// The usage lines of the multiview commands, one a line, as indentedUsage takes them.
std::string_view multiviewCommandsUsage();

// `vorlantic multiview …`; returns the exit status.
int multiviewCommand(const Arguments& arguments);

}  // namespace vorlantic::tools
