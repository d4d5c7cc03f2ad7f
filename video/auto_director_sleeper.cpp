#include "video/auto_director_sleeper.h"

#include <time.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/main_queue.h"

namespace vorlantic {

struct BootTimeSleeper::State {
  Clock clock;
  Timer timer;
  std::uint64_t generation = 0;  // of the pending wait; a stale timer sees another
  std::int64_t deadline = 0;
  Task wake;
  TimerHandle pending;
};

std::int64_t BootTimeSleeper::bootTimeNanoseconds() noexcept {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

BootTimeSleeper::BootTimeSleeper()
    : BootTimeSleeper(&BootTimeSleeper::bootTimeNanoseconds,
                      [](std::chrono::nanoseconds delay, Task task) {
                        return MainQueue::shared().after(delay, std::move(task));
                      }) {}

BootTimeSleeper::BootTimeSleeper(Clock clock, Timer timer) : state_(std::make_shared<State>()) {
  state_->clock = std::move(clock);
  state_->timer = std::move(timer);
}

BootTimeSleeper::~BootTimeSleeper() { cancel(); }

void BootTimeSleeper::sleep(std::chrono::nanoseconds duration, Task wake) {
  cancel();
  const std::int64_t now = state_->clock();
  const std::int64_t wait = std::max<std::int64_t>(duration.count(), 0);
  std::int64_t deadline = 0;
  if (__builtin_add_overflow(now, wait, &deadline))
    deadline = std::numeric_limits<std::int64_t>::max();
  state_->deadline = deadline;
  state_->wake = std::move(wake);
  arm(state_, std::min(std::chrono::nanoseconds(wait), slice));
}

void BootTimeSleeper::cancel() {
  ++state_->generation;
  state_->pending.cancel();
  state_->pending = {};
  state_->wake = nullptr;
}

void BootTimeSleeper::arm(const std::shared_ptr<State>& state, std::chrono::nanoseconds delay) {
  const std::uint64_t generation = state->generation;
  state->pending = state->timer(delay, [weak = std::weak_ptr<State>(state), generation] {
    if (const auto alive = weak.lock()) check(alive, generation);
  });
}

void BootTimeSleeper::check(const std::shared_ptr<State>& state, std::uint64_t generation) {
  if (generation != state->generation) return;
  const std::int64_t now = state->clock();
  if (now < state->deadline) {
    arm(state, std::min(std::chrono::nanoseconds(state->deadline - now), slice));
    return;
  }
  Task wake = std::move(state->wake);
  state->wake = nullptr;
  state->pending = {};
  ++state->generation;
  if (wake) wake();
}

}  // namespace vorlantic
