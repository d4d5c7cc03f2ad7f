#pragma once

#include <string_view>

#include "tools/command_line.h"

namespace vorlantic::tools {

std::string_view camerasCommandUsage();

// `vorlantic cameras`: the connected cameras and their formats as JSON; returns the exit
// status.
int camerasCommand(const Arguments& arguments);

}  // namespace vorlantic::tools
