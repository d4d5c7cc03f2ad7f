#pragma once

#include "tools/show_commands.h"

namespace vorlantic::tools {

// The usage line of the loudness command, as indentedUsage takes it.
std::string_view loudnessCommandUsage();

// `vorlantic loudness FILE [--target LUFS]`: the file's loudness and the gain a levelling
// playlist would play it with, as JSON; returns the exit status.
int loudnessCommand(const Arguments& arguments);

}  // namespace vorlantic::tools
