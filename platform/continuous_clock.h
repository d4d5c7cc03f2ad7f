#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>

namespace vorlantic {

namespace detail {
// A test's replacement of the continuous clock (see platform/testing/virtual_time.h); null,
// and so CLOCK_BOOTTIME, everywhere else.
using ContinuousClockSource = std::uint64_t (*)() noexcept;
inline std::atomic<ContinuousClockSource> continuousClockSource{nullptr};
}  // namespace detail

// The continuous clock: CLOCK_BOOTTIME in nanoseconds, which goes on while the machine is
// suspended (the host clock stands still then), unless a test has installed virtual time.
inline std::uint64_t continuousClockNanoseconds() noexcept {
  if (const detail::ContinuousClockSource source =
          detail::continuousClockSource.load(std::memory_order_acquire))
    return source();
  timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ull +
         static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace vorlantic
