#pragma once

// Picture times on the host clock. A V4L2 buffer stamped on CLOCK_MONOTONIC, and a
// PipeWire buffer's header pts, are host time already; a buffer without a time is stamped
// at its arrival. The judge then decides, picture by picture, whether those times can be
// trusted, or whether every later picture of the capture is timed by its arrival.

#include <cstdint>
#include <optional>

#include "platform/media_host_clock.h"

namespace vorlantic {

namespace CameraTimestampTranslator {

// The host time of a picture from the device's time (host nanoseconds, none when the
// device gives none) and its arrival. Throws CameraCaptureError invalidSampleTimestamp
// for a negative time.
MediaTimestamp hostTimestamp(std::optional<std::int64_t> deviceNanoseconds, MediaTimestamp arrival);

// A V4L2 buffer's timeval in nanoseconds; none when it does not fit in 64 bits.
std::optional<std::int64_t> nanosecondsOf(std::int64_t seconds, std::int64_t microseconds);

}  // namespace CameraTimestampTranslator

struct CaptureFrameClockJudge {
  static constexpr std::int64_t agreementNanoseconds = 500'000'000;
  static constexpr std::int64_t decidingFrames = 3;

  struct Judgement {
    std::int64_t nanoseconds = 0;
    // Arrival minus converted, on the picture at which the judge decides.
    std::optional<std::int64_t> decidedGapNanoseconds;
    bool operator==(const Judgement&) const = default;
  };

  bool timesByArrival = false;
  std::int64_t disagreeingFrames = 0;

  Judgement time(std::int64_t convertedNanoseconds, std::int64_t arrivalNanoseconds);
};

}  // namespace vorlantic
