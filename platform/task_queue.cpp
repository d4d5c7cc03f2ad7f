#include "platform/task_queue.h"

#include "platform/error.h"
#include "platform/task_scheduler.h"

namespace vorlantic {

TimerHandle::TimerHandle(std::shared_ptr<detail::TimerState> state) : state_(std::move(state)) {}

void TimerHandle::cancel() const {
  if (state_) state_->cancel();
}

bool TimerHandle::isCancelled() const { return !state_ || state_->isCancelled(); }

RepeatingTimer& RepeatingTimer::operator=(RepeatingTimer&& other) noexcept {
  if (this != &other) {
    cancel();
    handle_ = std::move(other.handle_);
    other.handle_ = TimerHandle();
  }
  return *this;
}

RepeatingTimer TaskQueue::every(std::chrono::nanoseconds firstDelay,
                                std::chrono::nanoseconds interval,
                                [[maybe_unused]] std::chrono::nanoseconds leeway, Task task) {
  if (interval <= std::chrono::nanoseconds::zero())
    throw Error("A repeating timer needs an interval greater than zero.");
  return RepeatingTimer(schedule(firstDelay, interval, std::move(task)));
}

}  // namespace vorlantic
