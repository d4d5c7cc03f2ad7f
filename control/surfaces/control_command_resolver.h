#pragma once

// Turns a control client's action request into one automation action on the show, or
// into nothing when the request does not fit the show as it is now (the client is then
// answered "stale" and refreshes its state).

#include <optional>
#include <string>
#include <string_view>

#include "control/surfaces/control_protocol.h"
#include "model/automation/automation_action.h"
#include "model/control/show_control_mapping.h"
#include "platform/uuid.h"

namespace vorlantic {

struct Show;

struct CompanionCommand {
  AutomationAction action;
  // The pressed mapping, for a command made for a press request.
  std::optional<ShowControlMapping> hotkey;
  bool withoutAsking = false;
  // The journal text of the command.
  std::string label;

  bool operator==(const CompanionCommand&) const = default;
};

namespace CompanionCommandResolver {

// A pure function of the request and the show: every unknown verb, missing or unknown
// reference, inapplicable input and out-of-range value gives none.
std::optional<CompanionCommand> action(std::string_view verb, const std::optional<Uuid>& inputID,
                                       const CompanionParameters& parameters, bool withoutAsking,
                                       const Show& show);

}  // namespace CompanionCommandResolver

}  // namespace vorlantic
