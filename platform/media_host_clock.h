#pragma once

// The media clock: the host clock read as validated timestamps, and spans on it.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>

#include "platform/error.h"

namespace vorlantic {

class MediaTimingError : public Error {
 public:
  struct NegativeDurationMilliseconds {
    std::int64_t milliseconds;
    bool operator==(const NegativeDurationMilliseconds&) const = default;
  };
  struct DurationOverflowMilliseconds {
    std::int64_t milliseconds;
    bool operator==(const DurationOverflowMilliseconds&) const = default;
  };
  struct NegativeDurationNanoseconds {
    std::int64_t nanoseconds;
    bool operator==(const NegativeDurationNanoseconds&) const = default;
  };
  struct NegativeHostTimestamp {
    std::int64_t nanoseconds;
    bool operator==(const NegativeHostTimestamp&) const = default;
  };
  // The two operands of the addition that overflowed.
  struct HostTimestampOverflow {
    std::int64_t timestampNanoseconds;
    std::int64_t durationNanoseconds;
    bool operator==(const HostTimestampOverflow&) const = default;
  };
  using Case =
      std::variant<NegativeDurationMilliseconds, DurationOverflowMilliseconds,
                   NegativeDurationNanoseconds, NegativeHostTimestamp, HostTimestampOverflow>;

  explicit MediaTimingError(Case value);

  const Case& value() const noexcept { return value_; }
  bool operator==(const MediaTimingError& other) const { return value_ == other.value_; }

 private:
  Case value_;
};

class MediaHostClockError : public Error {
 public:
  enum class Kind { invalidHostTimestamp };

  explicit MediaHostClockError(Kind kind = Kind::invalidHostTimestamp);

  Kind kind() const noexcept { return kind_; }
  bool operator==(const MediaHostClockError& other) const { return kind_ == other.kind_; }

 private:
  Kind kind_;
};

// A span on the media clock. Only the validating constructors make one, so it is
// never negative.
class MediaDuration {
 public:
  constexpr MediaDuration() noexcept = default;  // zero
  // Throws negativeDurationNanoseconds.
  explicit MediaDuration(std::int64_t nanoseconds);
  // Throws negativeDurationMilliseconds or durationOverflowMilliseconds.
  static MediaDuration milliseconds(std::int64_t milliseconds);

  constexpr std::int64_t nanoseconds() const noexcept { return nanoseconds_; }

  auto operator<=>(const MediaDuration&) const = default;

 private:
  std::int64_t nanoseconds_ = 0;
};

// A point on the media clock; its origin is the clock's own, so only order and
// spans carry meaning. Never negative.
class MediaTimestamp {
 public:
  constexpr MediaTimestamp() noexcept = default;  // the clock's origin
  // Throws negativeHostTimestamp.
  explicit MediaTimestamp(std::int64_t nanoseconds);

  constexpr std::int64_t nanoseconds() const noexcept { return nanoseconds_; }

  // Throws hostTimestampOverflow or negativeHostTimestamp.
  MediaTimestamp adding(MediaDuration duration) const;

  auto operator<=>(const MediaTimestamp&) const = default;

 private:
  std::int64_t nanoseconds_ = 0;
};

namespace MediaHostClock {
// Lock-free and allocation-free unless it throws; safe on real-time paths.
// Throws MediaHostClockError.
MediaTimestamp currentTimestamp();
}  // namespace MediaHostClock

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::MediaHostClockError> {
  std::size_t operator()(const vorlantic::MediaHostClockError& error) const noexcept {
    return std::hash<vorlantic::MediaHostClockError::Kind>{}(error.kind());
  }
};
