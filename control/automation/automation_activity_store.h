#pragma once

// Per-input automation activity for the interface: how often a rule fired.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "model/input/show_input.h"
#include "platform/uuid.h"

namespace vorlantic {

class AutomationInputActivity {
 public:
  void noteFired() { ++firedCount_; }
  std::int64_t firedCount() const { return firedCount_; }

 private:
  std::int64_t firedCount_ = 0;
};

class AutomationActivityStore {
 public:
  // Made on first ask.
  const std::shared_ptr<AutomationInputActivity>& input(const Uuid& for_) {
    auto& activity = inputs_[for_];
    if (!activity) activity = std::make_shared<AutomationInputActivity>();
    return activity;
  }
  // Forgets inputs no longer in the show.
  void update(const std::vector<ShowInput>& from) {
    std::map<Uuid, std::shared_ptr<AutomationInputActivity>> kept;
    for (const auto& input : from)
      if (const auto found = inputs_.find(input.id); found != inputs_.end()) kept.insert(*found);
    inputs_ = std::move(kept);
  }

 private:
  std::map<Uuid, std::shared_ptr<AutomationInputActivity>> inputs_;
};

}  // namespace vorlantic
