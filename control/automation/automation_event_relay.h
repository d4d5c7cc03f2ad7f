#pragma once

// The callback through which source sessions made later report automation triggers to
// a handler set later; a trigger without a handler is dropped.

#include <functional>

#include "model/automation/automation_trigger.h"
#include "platform/uuid.h"

namespace vorlantic {

struct AutomationEventRelay {
  std::function<void(AutomationTrigger, const Uuid&)> handler;
};

}  // namespace vorlantic
