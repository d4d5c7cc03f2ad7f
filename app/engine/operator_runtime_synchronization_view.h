#pragma once

// Keeps the live audio output in step with the switcher: every new switcher state after
// the view appears goes to updateLiveAudio, on the main queue. It draws nothing.

#include <functional>
#include <memory>
#include <utility>

#include "platform/main_queue.h"
#include "platform/observation.h"
#include "video/switcher_controller.h"

namespace vorlantic {

struct OperatorRuntimeSynchronizationView {
  std::shared_ptr<SwitcherController> switcher;
  std::function<void(const SwitcherRuntimeState&)> updateLiveAudio;

  // The watch lasts as long as the subscription. The state the view finds when it
  // appears is not a change.
  Subscription appear() const {
    auto first = std::make_shared<bool>(true);
    return switcher->state().subscribe(
        MainQueue::shared(), [first, update = updateLiveAudio](const SwitcherRuntimeState& state) {
          if (std::exchange(*first, false)) return;
          if (update) update(state);
        });
  }
};

}  // namespace vorlantic
