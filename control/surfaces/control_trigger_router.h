#pragma once

// Routes trigger presses to the show's control mappings. Not in this build: nothing is
// ever pressed.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "model/control/show_control_mapping.h"

namespace vorlantic {

class AutomationActionDispatcher;
class HotkeySequencer;

class ControlTriggerRouter {
 public:
  explicit ControlTriggerRouter(std::weak_ptr<AutomationActionDispatcher> dispatcher)
      : dispatcher(std::move(dispatcher)) {}

  std::vector<ShowControlMapping> mappings;
  std::shared_ptr<HotkeySequencer> sequencer;
  std::function<void(const ShowControlMapping&)> pressHandler;
  std::function<void(const ShowControlMapping&)> learnHandler;
  std::weak_ptr<AutomationActionDispatcher> dispatcher;
};

}  // namespace vorlantic
