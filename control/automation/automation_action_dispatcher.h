#pragma once

// Carries out automation actions, whoever asks: checks the action, resolves its target,
// announces to the bus the triggers it will cause, then calls the installed verbs.

#include <memory>
#include <optional>

#include "control/automation/automation_action_verbs.h"
#include "control/automation/automation_event_bus.h"
#include "model/automation/automation_action.h"
#include "platform/uuid.h"

namespace vorlantic {

class AutomationActionDispatching {
 public:
  virtual ~AutomationActionDispatching() = default;
  // ownerInputID stands in for the target when the action names none.
  virtual void perform(const AutomationAction& action, const std::optional<Uuid>& ownerInputID,
                       const AutomationChain& chain, bool alreadyConfirmed) = 0;
};

class AutomationActionDispatcher final : public AutomationActionDispatching {
 public:
  std::weak_ptr<AutomationEventBus> eventBus;

  // Replaces the record as a whole; an action running meanwhile keeps the one it began with.
  void install(AutomationActionVerbs record);
  const AutomationActionVerbs& verbs() const { return *verbs_; }

  void perform(const AutomationAction& action, const std::optional<Uuid>& ownerInputID,
               const AutomationChain& chain, bool alreadyConfirmed) override;

 private:
  void performWithoutTarget(const AutomationActionVerbs& verbs, const AutomationActionKind& kind,
                            const AutomationChain& chain, bool askFirst);
  void expectConsequences(const AutomationActionVerbs& verbs, const AutomationActionKind& kind,
                          const Uuid& target, const AutomationChain& chain);
  void expectTransition(const AutomationActionVerbs& verbs, AutomationEventBus& bus,
                        const Uuid& reaching, const AutomationChain& chain);

  std::shared_ptr<const AutomationActionVerbs> verbs_ = std::make_shared<AutomationActionVerbs>();
};

}  // namespace vorlantic
