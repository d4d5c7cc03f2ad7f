#pragma once

#include <string_view>
#include <vector>

namespace vorlantic::tools {

using Arguments = std::vector<std::string_view>;

// The usage lines of the show commands, one a line, as indentedUsage takes them.
std::string_view showCommandsUsage();

// `vorlantic show …`; returns the exit status.
int showCommand(const Arguments& arguments);

}  // namespace vorlantic::tools
