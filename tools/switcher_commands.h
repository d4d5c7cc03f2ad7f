#pragma once

#include <string_view>

#include "model/media/media_timing.h"
#include "model/switcher/switcher_runtime_state.h"
#include "model/switcher/switcher_settings.h"

#include "tools/show_commands.h"

namespace vorlantic::tools {

// The usage lines of the switcher commands, one a line, as indentedUsage takes them.
std::string_view switcherCommandsUsage();

// `vorlantic switcher …`; returns the exit status.
int switcherCommand(const Arguments& arguments);

// The state a `switcher simulate` script leaves at `at` on its clock: its steps up to
// then, from its own settings or else from `settings`. Refused commands change nothing.
// Throws DecodingError for a script that cannot be read.
SwitcherRuntimeState switcherScriptState(std::string_view scriptJson,
                                         const SwitcherSettings& settings, MediaTimestamp at);

}  // namespace vorlantic::tools
