#include "sources/capture/camera_timestamp_translator.h"

#include <limits>

#include "sources/capture/camera_capture_error.h"

namespace vorlantic {

MediaTimestamp CameraTimestampTranslator::hostTimestamp(
    std::optional<std::int64_t> deviceNanoseconds, MediaTimestamp arrival) {
  if (!deviceNanoseconds) return arrival;
  if (*deviceNanoseconds < 0)
    throw CameraCaptureError::of(CameraCaptureError::Code::invalidSampleTimestamp);
  return MediaTimestamp(*deviceNanoseconds);
}

std::optional<std::int64_t> CameraTimestampTranslator::nanosecondsOf(std::int64_t seconds,
                                                                     std::int64_t microseconds) {
  std::int64_t whole;
  std::int64_t fraction;
  std::int64_t sum;
  if (__builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &whole) ||
      __builtin_mul_overflow(microseconds, std::int64_t{1000}, &fraction) ||
      __builtin_add_overflow(whole, fraction, &sum))
    return std::nullopt;
  return sum;
}

CaptureFrameClockJudge::Judgement CaptureFrameClockJudge::time(std::int64_t convertedNanoseconds,
                                                               std::int64_t arrivalNanoseconds) {
  if (timesByArrival) return {arrivalNanoseconds, std::nullopt};
  std::int64_t gap;
  // A gap beyond 64 bits disagrees all the more.
  const bool overflows = __builtin_sub_overflow(arrivalNanoseconds, convertedNanoseconds, &gap);
  if (!overflows && gap >= -agreementNanoseconds && gap <= agreementNanoseconds) {
    disagreeingFrames = 0;
    return {convertedNanoseconds, std::nullopt};
  }
  ++disagreeingFrames;
  if (disagreeingFrames >= decidingFrames) {
    timesByArrival = true;
    if (overflows)
      gap = arrivalNanoseconds > convertedNanoseconds ? std::numeric_limits<std::int64_t>::max()
                                                      : std::numeric_limits<std::int64_t>::min();
    return {arrivalNanoseconds, gap};
  }
  return {arrivalNanoseconds, std::nullopt};
}

}  // namespace vorlantic
