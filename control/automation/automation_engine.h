#pragma once

// Runs the inputs' automation rules. Not in this build: no rule ever fires by itself.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control/automation/automation_task_delay_scheduler.h"
#include "model/input/show_input.h"
#include "platform/uuid.h"

namespace vorlantic {

class AutomationActionDispatcher;
class AutomationEventBus;

class AutomationEngine {
 public:
  AutomationEngine(std::shared_ptr<AutomationTaskDelayScheduler> scheduler,
                   std::weak_ptr<AutomationActionDispatcher> dispatcher)
      : scheduler_(std::move(scheduler)), dispatcher_(std::move(dispatcher)) {}

  // An input id and the name of the rule that fired for it.
  std::function<void(const Uuid&, const std::string&)> ruleDidFire;

  void subscribeTo(const std::shared_ptr<AutomationEventBus>& bus) { bus_ = bus; }
  const std::weak_ptr<AutomationEventBus>& subscribedBus() const { return bus_; }
  void update(const std::vector<ShowInput>&) {}
  void cancelPending() {}

 private:
  std::shared_ptr<AutomationTaskDelayScheduler> scheduler_;
  std::weak_ptr<AutomationActionDispatcher> dispatcher_;
  std::weak_ptr<AutomationEventBus> bus_;
};

}  // namespace vorlantic
