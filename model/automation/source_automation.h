#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/automation/automation_action.h"
#include "model/automation/automation_trigger.h"
#include "model/coding/coding.h"
#include "platform/uuid.h"

namespace vorlantic {

// One rule of an input: when its trigger happens to the input, wait, then run the
// actions in order. Stored as read; the show's check judges the delay and the actions.
struct SourceAutomation {
  Uuid id;
  std::string name;
  bool isEnabled = true;
  AutomationTrigger trigger = AutomationTrigger::reachedProgram;
  std::int64_t delayMilliseconds = 0;
  std::vector<AutomationAction> actions;

  bool operator==(const SourceAutomation&) const = default;
};

VORLANTIC_CODABLE(SourceAutomation);

}  // namespace vorlantic
