#pragma once

// Per-input automation activity for the input cards: whether the input has enabled rules,
// and whether one of them fired within the last 1.2 seconds.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/task_queue.h"
#include "platform/uuid.h"

namespace vorlantic {

struct ShowInput;

class AutomationInputActivity : public std::enable_shared_from_this<AutomationInputActivity> {
 public:
  static constexpr std::chrono::milliseconds firingLasts{1200};

  ~AutomationInputActivity();

  bool hasEnabledRules() const { return hasEnabledRules_; }
  bool isFiring() const { return isFiring_; }
  // Called after every change of either flag, and on every firing.
  std::function<void()> didChange;

  void setHasEnabledRules(bool value);
  // Lights the activity for 1.2 s from now, on the main queue's clock. Must be held by a
  // shared_ptr: the clearing timer holds it weakly.
  void noteFired();

 private:
  bool hasEnabledRules_ = false;
  bool isFiring_ = false;
  TimerHandle clearTask_;
};

class AutomationActivityStore {
 public:
  // Made on first ask, with both flags false.
  std::shared_ptr<AutomationInputActivity> input(const Uuid& for_);
  // Forgets inputs no longer in the show and notes which have enabled rules.
  void update(const std::vector<ShowInput>& from);
  const std::map<Uuid, std::shared_ptr<AutomationInputActivity>>& inputs() const { return inputs_; }

 private:
  std::map<Uuid, std::shared_ptr<AutomationInputActivity>> inputs_;
};

}  // namespace vorlantic
