#pragma once

#include <time.h>

#include <cstdint>

namespace vorlantic {

// The host clock: CLOCK_MONOTONIC in nanoseconds.
inline std::uint64_t hostClockNanoseconds() noexcept {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ull +
         static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace vorlantic
