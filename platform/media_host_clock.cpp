#include "platform/media_host_clock.h"

#include <fmt/format.h>

#include <limits>

#include "platform/host_clock.h"

namespace vorlantic {

namespace {

constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// clang 14 does not deduce an aggregate's arguments without it.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string timingDescription(const MediaTimingError::Case& value) {
  using E = MediaTimingError;
  return std::visit(
      Overloaded{
          [](const E::NegativeDurationMilliseconds& c) {
            return fmt::format("Media duration cannot be negative; received {} ms.",
                               c.milliseconds);
          },
          [](const E::DurationOverflowMilliseconds& c) {
            return fmt::format("Media duration {} ms cannot be represented in nanoseconds.",
                               c.milliseconds);
          },
          [](const E::NegativeDurationNanoseconds& c) {
            return fmt::format("Media duration cannot be negative; received {} ns.", c.nanoseconds);
          },
          [](const E::NegativeHostTimestamp& c) {
            return fmt::format("Canonical host timestamp cannot be negative; received {} ns.",
                               c.nanoseconds);
          },
          [](const E::HostTimestampOverflow& c) {
            return fmt::format("Adding {} ns to host timestamp {} ns overflowed.",
                               c.durationNanoseconds, c.timestampNanoseconds);
          },
      },
      value);
}

}  // namespace

MediaTimingError::MediaTimingError(Case value) : Error(timingDescription(value)), value_(value) {}

MediaHostClockError::MediaHostClockError(Kind kind)
    : Error("The canonical media host clock produced an invalid timestamp."), kind_(kind) {}

MediaDuration::MediaDuration(std::int64_t nanoseconds) : nanoseconds_(nanoseconds) {
  if (nanoseconds < 0)
    throw MediaTimingError(MediaTimingError::NegativeDurationNanoseconds{nanoseconds});
}

MediaDuration MediaDuration::milliseconds(std::int64_t milliseconds) {
  if (milliseconds < 0)
    throw MediaTimingError(MediaTimingError::NegativeDurationMilliseconds{milliseconds});
  std::int64_t nanoseconds = 0;
  if (__builtin_mul_overflow(milliseconds, kNanosecondsPerMillisecond, &nanoseconds))
    throw MediaTimingError(MediaTimingError::DurationOverflowMilliseconds{milliseconds});
  return MediaDuration(nanoseconds);
}

MediaTimestamp::MediaTimestamp(std::int64_t nanoseconds) : nanoseconds_(nanoseconds) {
  if (nanoseconds < 0) throw MediaTimingError(MediaTimingError::NegativeHostTimestamp{nanoseconds});
}

MediaTimestamp MediaTimestamp::adding(MediaDuration duration) const {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(nanoseconds_, duration.nanoseconds(), &sum))
    throw MediaTimingError(
        MediaTimingError::HostTimestampOverflow{nanoseconds_, duration.nanoseconds()});
  return MediaTimestamp(sum);
}

MediaTimestamp MediaHostClock::currentTimestamp() {
  const std::uint64_t reading = hostClockNanoseconds();
  // A reading past the signed range cannot be a valid timestamp.
  if (reading > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    throw MediaHostClockError();
  return MediaTimestamp(static_cast<std::int64_t>(reading));
}

}  // namespace vorlantic
