#include "audio/periodic_timing.h"

#include "platform/host_clock.h"

namespace vorlantic::audio {

PeriodicTiming PeriodicTiming::host() {
  PeriodicTiming timing;
  timing.uptimeNanoseconds = [] { return hostClockNanoseconds(); };
  timing.startTimer = [](TaskQueue& queue, std::chrono::nanoseconds firstDelay,
                         std::chrono::nanoseconds interval, std::chrono::nanoseconds leeway,
                         Task tick) {
    return queue.every(firstDelay, interval, leeway, std::move(tick));
  };
  return timing;
}

}  // namespace vorlantic::audio
