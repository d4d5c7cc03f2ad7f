#pragma once

// Runs the timed steps of a control mapping. Not in this build: no mapping is pressed.

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "control/automation/automation_task_delay_scheduler.h"
#include "model/automation/automation_action.h"
#include "model/control/show_control_mapping.h"
#include "platform/uuid.h"

namespace vorlantic {

class HotkeySequencer {
 public:
  // An action, its owning input and whether it was already confirmed.
  using Perform = std::function<void(const AutomationAction&, const std::optional<Uuid>&, bool)>;

  HotkeySequencer(std::shared_ptr<AutomationTaskDelayScheduler> scheduler, Perform perform)
      : scheduler_(std::move(scheduler)), perform_(std::move(perform)) {}

  void update(const std::vector<ShowControlMapping>& mappings) { mappings_ = mappings; }
  const std::vector<ShowControlMapping>& mappings() const { return mappings_; }
  const Perform& perform() const { return perform_; }

 private:
  std::shared_ptr<AutomationTaskDelayScheduler> scheduler_;
  Perform perform_;
  std::vector<ShowControlMapping> mappings_;
};

}  // namespace vorlantic
