#pragma once

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vorlantic {

namespace detail {
// A test's replacement of the host clock (see platform/testing/virtual_time.h); null, and
// so CLOCK_MONOTONIC, everywhere else.
using HostClockSource = std::uint64_t (*)() noexcept;
inline std::atomic<HostClockSource> hostClockSource{nullptr};
}  // namespace detail

// The host clock: CLOCK_MONOTONIC in nanoseconds, unless a test has installed virtual time.
inline std::uint64_t hostClockNanoseconds() noexcept {
  if (const detail::HostClockSource source =
          detail::hostClockSource.load(std::memory_order_acquire))
    return source();
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ull +
         static_cast<std::uint64_t>(now.tv_nsec);
}

// True while a test runs on virtual time.
inline bool hostClockIsVirtual() noexcept {
  return detail::hostClockSource.load(std::memory_order_acquire) != nullptr;
}

// The host clock as a std::chrono clock: what queues and timers measure time with.
struct HostClock {
  using rep = std::int64_t;
  using period = std::nano;
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<HostClock>;
  static constexpr bool is_steady = true;

  static time_point now() noexcept {
    return time_point(duration(static_cast<rep>(hostClockNanoseconds())));
  }
};

}  // namespace vorlantic
