#pragma once

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "model/automation/automation_action.h"
#include "model/coding/enum_strings.h"
#include "platform/uuid.h"

namespace vorlantic {

// What a click on a window of the operator's multiview does with the input it shows.
enum class MultiviewClickAction { none, preview, cut, fade, fade2, dip };

template <>
struct EnumStrings<MultiviewClickAction> {
  static constexpr std::pair<MultiviewClickAction, std::string_view> values[] = {
      {MultiviewClickAction::none, "none"},   {MultiviewClickAction::preview, "preview"},
      {MultiviewClickAction::cut, "cut"},     {MultiviewClickAction::fade, "fade"},
      {MultiviewClickAction::fade2, "fade2"}, {MultiviewClickAction::dip, "dip"},
  };
};

inline constexpr std::array<MultiviewClickAction, 6> allMultiviewClickActions = {
    MultiviewClickAction::none, MultiviewClickAction::preview, MultiviewClickAction::cut,
    MultiviewClickAction::fade, MultiviewClickAction::fade2,   MultiviewClickAction::dip,
};

// Whether the click changes Program.
bool goesToProgram(MultiviewClickAction action);

// The actions a click on a window showing `inputID` runs, in order; each has a fresh id
// and waits for nothing. A fade carries no duration of its own.
std::vector<AutomationAction> actions(MultiviewClickAction action, const Uuid& inputID);

}  // namespace vorlantic
