#pragma once

#include <cstdint>

namespace vorlantic {

// The Program timer's health since it was last taken; all zero when nothing ticked.
struct ProgramTimerReading {
  std::int64_t latestWakeLatenessNanoseconds = 0;
  std::int64_t longestTickNanoseconds = 0;
  std::uint64_t ticksOverAFrame = 0;
  std::uint64_t ticks = 0;

  bool operator==(const ProgramTimerReading&) const = default;
};

}  // namespace vorlantic
