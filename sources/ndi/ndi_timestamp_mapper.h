#pragma once

// A sender's clock (100 ns units) mapped onto the host clock: anchored at the first
// stamped frame, so that the sender's own spacing survives network jitter, and corrected
// when the mapping drifts away from the arrivals (three 5 s windows more than 50 ms off on
// one side) or when pictures and sound part by more than a second (two windows). A plain
// value used by one thread at a time; it never reads a clock, and whatever it cannot
// compute falls back to the arrival time.

#include <cstdint>
#include <optional>
#include <variant>

#include "platform/error.h"

namespace vorlantic {

struct NDITimestampReanchor {
  // How far the anchor's host time moved back; positive moves the mapping earlier.
  std::int64_t stepNanoseconds = 0;
  // Host time since the anchor was set or last moved.
  std::int64_t spanNanoseconds = 0;
  bool operator==(const NDITimestampReanchor&) const = default;
};

// Which of a sender's streams a time belongs to.
enum class NDIMappedStream { video, audio };

struct NDIStreamSeparation {
  NDIMappedStream movedStream = NDIMappedStream::video;
  // The change applied to that stream's offset.
  std::int64_t movedByNanoseconds = 0;
  // The sound offset minus the picture offset after the correction.
  std::int64_t offsetGapNanoseconds = 0;
  bool operator==(const NDIStreamSeparation&) const = default;
};

struct NDITimestampMapper {
  using Stream = NDIMappedStream;

  struct Mapping {
    std::int64_t hostTimeNanoseconds = 0;
    std::optional<NDITimestampReanchor> reanchor;
    std::optional<NDIStreamSeparation> separation;
    bool operator==(const Mapping&) const = default;
  };

  std::optional<std::int64_t> anchorSourceTime100Nanoseconds;
  std::optional<std::int64_t> anchorHostTimeNanoseconds;
  std::optional<std::int64_t> anchoredAtHostTimeNanoseconds;
  std::int64_t videoOffsetNanoseconds = 0;
  std::int64_t audioOffsetNanoseconds = 0;
  std::optional<std::int64_t> windowStartHostTimeNanoseconds;
  std::optional<std::int64_t> windowLargestVideoDivergenceNanoseconds;
  std::optional<std::int64_t> windowLargestAudioDivergenceNanoseconds;
  int agreeingWindowCount = 0;
  std::optional<std::int64_t> agreeingDivergenceNanoseconds;
  int separatingWindowCount = 0;
  std::optional<std::int64_t> separatingGapNanoseconds;

  // The sender time is absent when the owner follows arrivals or the frame has none.
  Mapping hostTimeNanoseconds(std::optional<std::int64_t> sourceTime100Nanoseconds,
                              std::int64_t arrivalHostTimeNanoseconds, Stream stream);

  bool operator==(const NDITimestampMapper&) const = default;

 private:
  std::optional<std::int64_t> mapped(std::int64_t sourceTime100Nanoseconds, Stream stream) const;
  struct Observation {
    std::optional<NDITimestampReanchor> reanchor;
    std::optional<NDIStreamSeparation> separation;
  };
  Observation observeDivergence(std::int64_t mappedHostTimeNanoseconds,
                                std::int64_t arrivalHostTimeNanoseconds, Stream stream);
  std::optional<NDIStreamSeparation> observeSeparation(std::optional<std::int64_t> video,
                                                       std::optional<std::int64_t> audio);
  std::optional<NDITimestampReanchor> observeDrift(std::int64_t divergence,
                                                   std::int64_t arrivalHostTimeNanoseconds);
};

// The time arithmetic around the mapping, raised by its owners.
class NDIMediaTimingError : public Error {
 public:
  struct InvalidHostTime {
    std::int64_t nanoseconds;
    bool operator==(const InvalidHostTime&) const = default;
  };
  struct InvalidVideoFrameRate {
    std::int64_t numerator;
    std::int64_t denominator;
    bool operator==(const InvalidVideoFrameRate&) const = default;
  };
  struct InvalidAudioDuration {
    std::int64_t sampleCount;
    std::int64_t sampleRate;
    bool operator==(const InvalidAudioDuration&) const = default;
  };
  struct DurationOverflow {
    bool operator==(const DurationOverflow&) const = default;
  };
  using Case =
      std::variant<InvalidHostTime, InvalidVideoFrameRate, InvalidAudioDuration, DurationOverflow>;

  explicit NDIMediaTimingError(Case value);
  const Case& value() const noexcept { return value_; }
  bool operator==(const NDIMediaTimingError& other) const { return value_ == other.value_; }

 private:
  Case value_;
};

}  // namespace vorlantic
