#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/task_queue.h"

namespace vorlantic {

// The director's wait between steps. One wait at a time: a new one replaces the last.
class AutoDirectorSleeper {
 public:
  virtual ~AutoDirectorSleeper() = default;

  // Calls wake once, on the main queue, when duration has passed on a clock that keeps
  // counting while the system is suspended. Never calls it from inside sleep(): a zero
  // or negative duration wakes on the main queue's next turn.
  virtual void sleep(std::chrono::nanoseconds duration, Task wake) = 0;
  // The pending wake does not come.
  virtual void cancel() = 0;
};

// Main-queue timers re-armed against a deadline on the boot clock (CLOCK_BOOTTIME).
// The queue's timers run on the monotonic clock, which stands still while the system
// is suspended, so a wait is served in slices and each slice looks at the boot clock:
// after a suspend the wake comes at most one slice late.
class BootTimeSleeper final : public AutoDirectorSleeper {
 public:
  using Clock = std::function<std::int64_t()>;  // nanoseconds
  using Timer = std::function<TimerHandle(std::chrono::nanoseconds delay, Task task)>;

  static constexpr std::chrono::nanoseconds slice = std::chrono::milliseconds(250);

  // CLOCK_BOOTTIME and MainQueue::shared().
  BootTimeSleeper();
  BootTimeSleeper(Clock clock, Timer timer);
  ~BootTimeSleeper() override;
  BootTimeSleeper(const BootTimeSleeper&) = delete;
  BootTimeSleeper& operator=(const BootTimeSleeper&) = delete;

  void sleep(std::chrono::nanoseconds duration, Task wake) override;
  void cancel() override;

  // CLOCK_BOOTTIME in nanoseconds.
  static std::int64_t bootTimeNanoseconds() noexcept;

 private:
  struct State;
  static void arm(const std::shared_ptr<State>& state, std::chrono::nanoseconds delay);
  static void check(const std::shared_ptr<State>& state, std::uint64_t generation);

  std::shared_ptr<State> state_;
};

}  // namespace vorlantic
