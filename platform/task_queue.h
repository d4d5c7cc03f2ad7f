#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vorlantic {

using Task = std::function<void()>;

namespace detail {
class TimerState;
}

// A scheduled delayed or repeating task. Copies share the one timer. Dropping a
// handle leaves the timer scheduled; cancel() ends it: once it returns the task does
// not start again and, unless cancel() was called on the timer's own queue, is not
// running either. The task (and what it captured) is released on cancel.
class TimerHandle {
 public:
  TimerHandle() = default;
  explicit TimerHandle(std::shared_ptr<detail::TimerState> state);

  void cancel() const;
  // True after cancel(), after a one-shot timer has run, or for an empty handle.
  bool isCancelled() const;

 private:
  std::shared_ptr<detail::TimerState> state_;
};

// Owns a repeating timer and cancels it when destroyed, so that a timer cannot
// outlive whatever its task refers to.
class [[nodiscard]] RepeatingTimer {
 public:
  RepeatingTimer() = default;
  explicit RepeatingTimer(TimerHandle handle) : handle_(std::move(handle)) {}
  RepeatingTimer(RepeatingTimer&&) noexcept = default;
  RepeatingTimer& operator=(RepeatingTimer&& other) noexcept;
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;
  ~RepeatingTimer() { cancel(); }

  void cancel() { handle_.cancel(); }
  bool isCancelled() const { return handle_.isCancelled(); }

 private:
  TimerHandle handle_;
};

// What SerialQueue and MainQueue have in common: tasks run one at a time, in the
// order they were queued, on the queue's thread.
class TaskQueue {
 public:
  virtual ~TaskQueue() = default;

  virtual void async(Task task) = 0;
  virtual bool isCurrent() const = 0;

  // Runs task once, no earlier than delay from now.
  TimerHandle after(std::chrono::nanoseconds delay, Task task) {
    return schedule(delay, std::chrono::nanoseconds::zero(), std::move(task));
  }
  // Runs task every interval, the first time one interval from now (or after
  // firstDelay). Ticks stay on the grid of the first deadline; ticks missed while the
  // queue was busy are skipped, not caught up, and the timer goes on at its next grid
  // point. The leeway is how late a tick may be; this implementation fires as close to
  // the deadline as it can. A zero or negative interval throws Error.
  RepeatingTimer every(std::chrono::nanoseconds interval, std::chrono::nanoseconds leeway,
                       Task task) {
    return every(interval, interval, leeway, std::move(task));
  }
  RepeatingTimer every(std::chrono::nanoseconds firstDelay, std::chrono::nanoseconds interval,
                       std::chrono::nanoseconds leeway, Task task);

 protected:
  // interval zero: one shot.
  virtual TimerHandle schedule(std::chrono::nanoseconds firstDelay,
                               std::chrono::nanoseconds interval, Task task) = 0;
};

}  // namespace vorlantic
