#include "model/media/media_timing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlantic {

namespace {

constexpr double kNanosecondsPerSecond = 1'000'000'000.0;
constexpr double kOneDaySeconds = 86'400.0;

}  // namespace

double MediaTime::seconds() const noexcept {
  if (!isValid() || (flags & indefinite) != 0) return std::numeric_limits<double>::quiet_NaN();
  if ((flags & positiveInfinity) != 0) return std::numeric_limits<double>::infinity();
  if ((flags & negativeInfinity) != 0) return -std::numeric_limits<double>::infinity();
  if (timescale == 0) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(value) / static_cast<double>(timescale);
}

std::uint64_t MediaPlaybackDeadline::clampedNanoseconds(double forSeconds) noexcept {
  if (!std::isfinite(forSeconds) || forSeconds <= 0) return 0;
  return static_cast<std::uint64_t>(std::min(forSeconds, kOneDaySeconds) * kNanosecondsPerSecond);
}

std::optional<std::int64_t> MediaPlaybackDeadline::nanoseconds(const MediaTime& time) noexcept {
  if (!time.isValid() || time.timescale == 0) return std::nullopt;
  const double seconds = time.seconds();
  if (!std::isfinite(seconds)) return std::nullopt;
  const double count = std::trunc(seconds * kNanosecondsPerSecond);
  // -2^63 itself is representable; 2^63 is not.
  constexpr double kLimit = 9'223'372'036'854'775'808.0;
  if (!(count >= -kLimit && count < kLimit)) return std::nullopt;
  return static_cast<std::int64_t>(count);
}

std::optional<std::uint64_t> MediaPlaybackDeadline::uptime(std::uint64_t anchor,
                                                           double afterSeconds) noexcept {
  if (std::isnan(afterSeconds) || afterSeconds < 0 || afterSeconds > kOneDaySeconds)
    return std::nullopt;
  const auto delay = static_cast<std::uint64_t>(afterSeconds * kNanosecondsPerSecond);
  // A deadline past the clock's range would wrap to one in the past and fire at once.
  std::uint64_t deadline = 0;
  if (__builtin_add_overflow(anchor, delay, &deadline)) return std::nullopt;
  return deadline;
}

}  // namespace vorlantic
