#pragma once

#include <optional>

#include "model/automation/automation_action_kind.h"
#include "model/coding/coding.h"
#include "platform/uuid.h"

namespace vorlantic {

// One action of a rule, a hotkey step or a control request: a kind aimed at a target.
struct AutomationAction {
  Uuid id;
  // Absent: the owner's input. programTargetID(): Program. Otherwise an input of the show,
  // which need not exist any more.
  std::optional<Uuid> targetInputID;
  AutomationActionKind kind;
  // The operator has not chosen the verb yet; the kind is a placeholder and runs as nothing.
  bool awaitsVerb = false;
  // The operator has not chosen the target yet.
  bool awaitsSource = false;

  // 50524F47-5241-4D00-8000-000000000000: its first seven bytes spell PROGRAM.
  static const Uuid& programTargetID();

  // Only a stored target can name Program; an absent one never does.
  bool targetsProgram() const { return targetInputID == programTargetID(); }

  bool operator==(const AutomationAction&) const = default;
};

VORLANTIC_CODABLE(AutomationAction);

}  // namespace vorlantic
