#pragma once

// Carries out automation actions through verbs the show window installs. Not in this
// build: every verb does nothing.

#include <memory>
#include <optional>

#include "model/automation/automation_action.h"
#include "platform/uuid.h"

namespace vorlantic {

class AutomationEventBus;

enum class AutomationChain { operatorOrigin, rule };

class AutomationActionDispatcher {
 public:
  std::weak_ptr<AutomationEventBus> eventBus;

  void perform(const AutomationAction&, const std::optional<Uuid>& /*ownerInputID*/,
               AutomationChain, bool /*alreadyConfirmed*/) {
    ++performedCount_;
  }
  int performedCount() const { return performedCount_; }

 private:
  int performedCount_ = 0;
};

}  // namespace vorlantic
