#pragma once

// The fix tables behind ShowOpenRepair::apply, one per group of faults. Each returns the
// change line when the fault is one of its group, and none otherwise.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/file/show_open_repair.h"
#include "model/show/show.h"
#include "model/show/show_validation_error.h"

namespace vorlantic::open_repair {

// A fix acts on the first input with the error's id.
inline ShowInput* firstInput(Show& show, const Uuid& id) {
  for (ShowInput& input : show.inputs)
    if (input.id == id) return &input;
  return nullptr;
}

// Runs the change on the source settings of the first input with the id, when they are
// of that kind. The settings are an immutable case: the change runs on a copy that then
// replaces them.
template <class Settings, class Change>
void mutateKind(Show& show, const Uuid& id, Change&& change) {
  ShowInput* input = firstInput(show, id);
  if (!input) return;
  const Settings* current = input->source.as<Settings>();
  if (!current) return;
  Settings changed = *current;
  change(changed);
  input->source = std::move(changed);
}

// The rounds of the repair after the key clean-ups, with the check and the fixes passed
// in: ShowOpenRepair::repair runs them with Show::validate and ShowOpenRepair::apply.
ShowOpenRepair::Result repairRounds(
    ShowOpenRepair::Result cleaned, const std::function<void(const Show&)>& validate,
    const std::function<std::string(const ShowValidationError&, Show&)>& apply);

// The show as a whole: name and video, audio, effects, switcher, workspace, Program
// picture, sync tool, outputs, replay, data sources, hotkeys, multiview, framing presets.
std::optional<std::string> fixShowWide(const ShowValidationError& error, Show& show);
// One input: identity, delay, sound, picture, composites.
std::optional<std::string> fixInput(const ShowValidationError& error, Show& show);
// The source settings of one kind of input, and an input's automations.
std::optional<std::string> fixSourceOrAutomation(const ShowValidationError& error, Show& show);

}  // namespace vorlantic::open_repair
