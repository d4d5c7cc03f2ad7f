#pragma once

// A clock and a repeating timer that the test moves by hand, for objects that take
// PeriodicTiming.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>

#include "audio/periodic_timing.h"

namespace vorlantic::testsupport {

class ManualTiming {
 public:
  ManualTiming() : state_(std::make_shared<State>()) {}

  audio::PeriodicTiming timing() const {
    audio::PeriodicTiming timing;
    timing.uptimeNanoseconds = [state = state_] { return state->now.load(); };
    timing.startTimer = [state = state_](TaskQueue& queue, std::chrono::nanoseconds firstDelay,
                                         std::chrono::nanoseconds interval,
                                         std::chrono::nanoseconds leeway, Task tick) {
      std::lock_guard guard(state->mutex);
      state->queue = &queue;
      state->tick = std::move(tick);
      state->firstDelay = firstDelay;
      state->interval = interval;
      state->leeway = leeway;
      ++state->startCount;
      state->started.notify_all();
      return RepeatingTimer();
    };
    return timing;
  }

  std::uint64_t now() const { return state_->now; }
  void setNow(std::uint64_t nanoseconds) { state_->now = nanoseconds; }
  void advance(std::chrono::nanoseconds by) { state_->now += by.count(); }

  // Runs the timer's task once on its queue and waits for it.
  void fire() {
    TaskQueue* queue;
    Task tick;
    {
      std::lock_guard guard(state_->mutex);
      queue = state_->queue;
      tick = state_->tick;
    }
    if (!queue || !tick) return;
    std::promise<void> done;
    queue->async([&] {
      tick();
      done.set_value();
    });
    done.get_future().wait();
  }
  // Moves the clock by one interval, then fires.
  void tick() {
    advance(interval());
    fire();
  }

  std::chrono::nanoseconds firstDelay() const { return state_->firstDelay; }
  std::chrono::nanoseconds interval() const { return state_->interval; }
  std::chrono::nanoseconds leeway() const { return state_->leeway; }
  int startCount() const { return state_->startCount; }
  // Waits until a timer has been started more than `count` times (timers are often
  // started by a task on the object's own queue).
  void waitForStart(int count) {
    std::unique_lock lock(state_->mutex);
    state_->started.wait(lock, [&] { return state_->startCount > count; });
  }

 private:
  struct State {
    std::atomic<std::uint64_t> now{1'000'000'000'000};
    std::mutex mutex;
    TaskQueue* queue = nullptr;
    Task tick;
    std::chrono::nanoseconds firstDelay{0};
    std::chrono::nanoseconds interval{0};
    std::chrono::nanoseconds leeway{0};
    std::atomic<int> startCount{0};
    std::condition_variable started;
  };
  std::shared_ptr<State> state_;
};

}  // namespace vorlantic::testsupport
