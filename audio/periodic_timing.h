#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/task_queue.h"

namespace vorlantic::audio {

// How an object that works on a period reads the time and starts its repeating timer.
// The defaults are the host clock and the queue's own timer; tests hand in a clock they
// set and a timer they fire, so that nothing waits on real time.
struct PeriodicTiming {
  using StartTimer = std::function<RepeatingTimer(
      TaskQueue& queue, std::chrono::nanoseconds firstDelay, std::chrono::nanoseconds interval,
      std::chrono::nanoseconds leeway, Task tick)>;

  // Nanoseconds on CLOCK_MONOTONIC.
  std::function<std::uint64_t()> uptimeNanoseconds;
  StartTimer startTimer;

  static PeriodicTiming host();
};

}  // namespace vorlantic::audio
