#include "control/automation/automation_task_delay_scheduler.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/main_queue.h"

namespace vorlantic {

std::shared_ptr<AutomationDelayHandle> AutomationTaskDelayScheduler::schedule(
    std::int64_t afterMilliseconds, std::function<void()> perform) {
  const auto delay = std::chrono::milliseconds(std::max<std::int64_t>(afterMilliseconds, 0));
  TimerHandle timer = MainQueue::shared().after(delay, std::move(perform));
  return std::make_shared<AutomationDelayHandle>([timer]() mutable { timer.cancel(); });
}

}  // namespace vorlantic
