#pragma once

#include <string_view>

#include "tools/show_commands.h"

namespace vorlantic::tools {

// The usage lines of the picture commands, one a line, as indentedUsage takes them.
std::string_view pictureCommandsUsage();

// `vorlantic picture …`; returns the exit status.
int pictureCommand(const Arguments& arguments);

}  // namespace vorlantic::tools
