#pragma once

// Automation events from sources and the switcher, handed to whoever subscribed.

#include <functional>
#include <utility>
#include <vector>

#include "model/automation/automation_trigger.h"
#include "platform/uuid.h"

namespace vorlantic {

class AutomationEventBus {
 public:
  using Subscriber = std::function<void(AutomationTrigger, const Uuid&)>;

  void publish(AutomationTrigger trigger, const Uuid& forInput) {
    for (const auto& subscriber : subscribers_) subscriber(trigger, forInput);
  }
  void subscribe(Subscriber subscriber) { subscribers_.push_back(std::move(subscriber)); }

 private:
  std::vector<Subscriber> subscribers_;
};

}  // namespace vorlantic
