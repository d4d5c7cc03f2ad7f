#include "platform/testing/virtual_time.h"

#include <algorithm>
#include <atomic>

#include "platform/continuous_clock.h"
#include "platform/error.h"
#include "platform/host_clock.h"
#include "platform/main_queue.h"
#include "platform/task_scheduler.h"

namespace vorlantic {

namespace {

std::atomic<std::uint64_t> virtualNow{0};

std::atomic<std::uint64_t> virtualSuspended{0};

std::uint64_t readVirtualNow() noexcept { return virtualNow.load(std::memory_order_acquire); }
std::uint64_t readVirtualContinuous() noexcept {
  return readVirtualNow() + virtualSuspended.load(std::memory_order_acquire);
}

void requireMainThread() {
  if (!isMainThread())
    throw Error("Virtual time is driven from the main thread, which pumps the main queue.");
}

void setNow(std::uint64_t nanoseconds) {
  virtualNow.store(nanoseconds, std::memory_order_release);
  detail::AllSchedulers::clockChanged();
}

}  // namespace

VirtualTimeEnvironment::VirtualTimeEnvironment() {
  requireMainThread();
  virtualNow.store(hostClockNanoseconds(), std::memory_order_release);
  detail::HostClockSource expected = nullptr;
  if (!detail::hostClockSource.compare_exchange_strong(expected, &readVirtualNow))
    throw Error("Virtual time is installed already.");
  virtualSuspended.store(0, std::memory_order_release);
  detail::continuousClockSource.store(&readVirtualContinuous, std::memory_order_release);
  // Waits begun on real time start over on virtual time.
  detail::AllSchedulers::clockChanged();
}

VirtualTimeEnvironment::~VirtualTimeEnvironment() {
  detail::continuousClockSource.store(nullptr, std::memory_order_release);
  detail::hostClockSource.store(nullptr, std::memory_order_release);
  detail::AllSchedulers::clockChanged();
}

std::uint64_t VirtualTimeEnvironment::now() const noexcept { return readVirtualNow(); }

void VirtualTimeEnvironment::runUntilIdle() {
  requireMainThread();
  detail::AllSchedulers::waitUntilIdle([] { MainQueue::shared().runUntilIdle(); });
}

void VirtualTimeEnvironment::fastForwardBy(std::chrono::nanoseconds duration) {
  requireMainThread();
  const std::uint64_t target =
      now() + static_cast<std::uint64_t>(std::max<std::int64_t>(duration.count(), 0));
  for (;;) {
    runUntilIdle();
    const auto next = detail::AllSchedulers::nextDeadline();
    if (!next || next->time_since_epoch().count() > static_cast<std::int64_t>(target)) break;
    setNow(std::max(now(), static_cast<std::uint64_t>(next->time_since_epoch().count())));
  }
  setNow(target);
  runUntilIdle();
}

void VirtualTimeEnvironment::suspendFor(std::chrono::nanoseconds duration) {
  requireMainThread();
  virtualSuspended.fetch_add(
      static_cast<std::uint64_t>(std::max<std::int64_t>(duration.count(), 0)),
      std::memory_order_acq_rel);
  runUntilIdle();
}

}  // namespace vorlantic
