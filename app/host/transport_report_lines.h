#pragma once

// The lines `vorlantic run --transport` writes: one JSON object per transport snapshot
// reaching the show's store and per automation trigger, stamped with the seconds since
// the run began.

#include <string>

#include "model/automation/automation_trigger.h"
#include "platform/uuid.h"

namespace vorlantic {

struct MediaTransportSnapshot;

std::string transportSnapshotLine(double secondsSinceStart, const MediaTransportSnapshot& snapshot);
std::string automationTriggerLine(double secondsSinceStart, AutomationTrigger trigger,
                                  const Uuid& inputID);

}  // namespace vorlantic
