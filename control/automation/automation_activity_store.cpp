#include "control/automation/automation_activity_store.h"

#include <algorithm>
#include <set>
#include <utility>

#include "model/input/show_input.h"
#include "platform/main_queue.h"

namespace vorlantic {

AutomationInputActivity::~AutomationInputActivity() { clearTask_.cancel(); }

void AutomationInputActivity::setHasEnabledRules(bool value) {
  if (value == hasEnabledRules_) return;
  hasEnabledRules_ = value;
  if (didChange) didChange();
}

void AutomationInputActivity::noteFired() {
  isFiring_ = true;
  if (didChange) didChange();
  clearTask_.cancel();
  clearTask_ = MainQueue::shared().after(firingLasts, [activity = weak_from_this()] {
    const auto locked = activity.lock();
    if (!locked) return;
    locked->isFiring_ = false;
    if (locked->didChange) locked->didChange();
  });
}

std::shared_ptr<AutomationInputActivity> AutomationActivityStore::input(const Uuid& for_) {
  auto& activity = inputs_[for_];
  if (!activity) activity = std::make_shared<AutomationInputActivity>();
  return activity;
}

void AutomationActivityStore::update(const std::vector<ShowInput>& from) {
  std::set<Uuid> shown;
  for (const auto& input : from) shown.insert(input.id);
  std::erase_if(inputs_, [&](const auto& entry) { return !shown.contains(entry.first); });
  for (const auto& input : from) {
    const bool enabled = std::any_of(input.automations.begin(), input.automations.end(),
                                     [](const SourceAutomation& rule) { return rule.isEnabled; });
    // Held: an observer's change may update the store again.
    const auto activity = this->input(input.id);
    activity->setHasEnabledRules(enabled);
  }
}

}  // namespace vorlantic
