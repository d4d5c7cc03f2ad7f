#include "sources/ndi/ndi_timestamp_mapper.h"

#include <fmt/format.h>

#include <cstdlib>

namespace vorlantic {
namespace {

constexpr std::int64_t windowNanoseconds = 4'999'999'999;  // a window ends after this
constexpr std::int64_t driftToleranceNanoseconds = 50'000'000;
constexpr std::int64_t separationToleranceNanoseconds = 1'000'000'000;
constexpr int driftWindows = 3;
constexpr int separationWindows = 2;

std::int64_t magnitude(std::int64_t value) {
  // The smallest value has no positive twin; it is farther off than any tolerance anyway.
  return value == INT64_MIN ? INT64_MAX : std::llabs(value);
}

bool sameSign(std::int64_t a, std::int64_t b) { return (a < 0) == (b < 0); }

std::string describe(const NDIMediaTimingError::Case& value) {
  struct Describe {
    std::string operator()(const NDIMediaTimingError::InvalidHostTime& c) const {
      return fmt::format("NDI host-arrival time must be nonnegative; received {} ns.",
                         c.nanoseconds);
    }
    std::string operator()(const NDIMediaTimingError::InvalidVideoFrameRate& c) const {
      return fmt::format("NDI video frame rate must be positive; received {}/{}.", c.numerator,
                         c.denominator);
    }
    std::string operator()(const NDIMediaTimingError::InvalidAudioDuration& c) const {
      return fmt::format(
          "NDI audio duration requires positive samples and rate; received {} at {} Hz.",
          c.sampleCount, c.sampleRate);
    }
    std::string operator()(const NDIMediaTimingError::DurationOverflow&) const {
      return "NDI sample duration cannot be represented in nanoseconds.";
    }
  };
  return std::visit(Describe{}, value);
}

}  // namespace

NDIMediaTimingError::NDIMediaTimingError(Case value) : Error(describe(value)), value_(value) {}

NDITimestampMapper::Mapping NDITimestampMapper::hostTimeNanoseconds(
    std::optional<std::int64_t> sourceTime100Nanoseconds, std::int64_t arrivalHostTimeNanoseconds,
    Stream stream) {
  const std::int64_t arrival = arrivalHostTimeNanoseconds;
  if (!sourceTime100Nanoseconds) return {arrival, std::nullopt, std::nullopt};
  const std::int64_t source = *sourceTime100Nanoseconds;
  if (!anchorSourceTime100Nanoseconds || !anchorHostTimeNanoseconds) {
    *this = NDITimestampMapper();
    anchorSourceTime100Nanoseconds = source;
    anchorHostTimeNanoseconds = arrival;
    anchoredAtHostTimeNanoseconds = arrival;
    windowStartHostTimeNanoseconds = arrival;
    return {arrival, std::nullopt, std::nullopt};
  }
  const std::optional<std::int64_t> first = mapped(source, stream);
  if (!first) return {arrival, std::nullopt, std::nullopt};
  Observation observed = observeDivergence(*first, arrival, stream);
  if (!observed.reanchor && !observed.separation) return {*first, std::nullopt, std::nullopt};
  return {mapped(source, stream).value_or(arrival), observed.reanchor, observed.separation};
}

std::optional<std::int64_t> NDITimestampMapper::mapped(std::int64_t sourceTime100Nanoseconds,
                                                       Stream stream) const {
  if (!anchorSourceTime100Nanoseconds || !anchorHostTimeNanoseconds) return std::nullopt;
  std::int64_t delta, scaled, base, result;
  if (__builtin_sub_overflow(sourceTime100Nanoseconds, *anchorSourceTime100Nanoseconds, &delta) ||
      __builtin_mul_overflow(delta, std::int64_t{100}, &scaled) ||
      __builtin_add_overflow(scaled, *anchorHostTimeNanoseconds, &base) || base < 0)
    return std::nullopt;
  const std::int64_t offset =
      stream == Stream::video ? videoOffsetNanoseconds : audioOffsetNanoseconds;
  if (__builtin_add_overflow(base, offset, &result) || result < 0) return std::nullopt;
  return result;
}

NDITimestampMapper::Observation NDITimestampMapper::observeDivergence(
    std::int64_t mappedHostTimeNanoseconds, std::int64_t arrivalHostTimeNanoseconds,
    Stream stream) {
  const std::int64_t arrival = arrivalHostTimeNanoseconds;
  std::int64_t divergence;
  if (__builtin_sub_overflow(mappedHostTimeNanoseconds, arrival, &divergence)) return {};
  std::optional<std::int64_t>& largest = stream == Stream::video
                                             ? windowLargestVideoDivergenceNanoseconds
                                             : windowLargestAudioDivergenceNanoseconds;
  if (!largest || *largest < divergence) largest = divergence;
  if (!windowStartHostTimeNanoseconds) {
    windowStartHostTimeNanoseconds = arrival;
    return {};
  }
  std::int64_t elapsed;
  if (__builtin_sub_overflow(arrival, *windowStartHostTimeNanoseconds, &elapsed) ||
      elapsed <= windowNanoseconds)
    return {};
  const std::optional<std::int64_t> video = windowLargestVideoDivergenceNanoseconds;
  const std::optional<std::int64_t> audio = windowLargestAudioDivergenceNanoseconds;
  windowStartHostTimeNanoseconds = arrival;
  windowLargestVideoDivergenceNanoseconds.reset();
  windowLargestAudioDivergenceNanoseconds.reset();
  Observation observed;
  observed.separation = observeSeparation(video, audio);
  if (!video && !audio) return observed;
  std::int64_t drift;
  if (video && audio && observed.separation)
    drift = observed.separation->movedStream == Stream::audio ? *video : *audio;
  else if (video && audio)
    drift = std::min(*video, *audio);
  else
    drift = video ? *video : *audio;
  observed.reanchor = observeDrift(drift, arrival);
  return observed;
}

std::optional<NDIStreamSeparation> NDITimestampMapper::observeSeparation(
    std::optional<std::int64_t> video, std::optional<std::int64_t> audio) {
  if (!video || !audio) return std::nullopt;
  std::int64_t gap;
  if (__builtin_sub_overflow(*video, *audio, &gap)) gap = *video < *audio ? INT64_MIN : INT64_MAX;
  if (magnitude(gap) <= separationToleranceNanoseconds) {
    separatingWindowCount = 0;
    separatingGapNanoseconds.reset();
    return std::nullopt;
  }
  if (!separatingGapNanoseconds || !sameSign(*separatingGapNanoseconds, gap)) {
    separatingWindowCount = 1;
    separatingGapNanoseconds = gap;
    return std::nullopt;
  }
  ++separatingWindowCount;
  if (magnitude(gap) < magnitude(*separatingGapNanoseconds)) separatingGapNanoseconds = gap;
  if (separatingWindowCount < separationWindows) return std::nullopt;
  const std::int64_t smallest = *separatingGapNanoseconds;
  separatingWindowCount = 0;
  separatingGapNanoseconds.reset();
  std::int64_t moved, offsetGap;
  if (magnitude(*audio) >= magnitude(*video)) {
    if (__builtin_add_overflow(audioOffsetNanoseconds, smallest, &moved) ||
        __builtin_sub_overflow(moved, videoOffsetNanoseconds, &offsetGap))
      return std::nullopt;
    audioOffsetNanoseconds = moved;
    return NDIStreamSeparation{Stream::audio, smallest, offsetGap};
  }
  if (smallest == INT64_MIN || __builtin_sub_overflow(videoOffsetNanoseconds, smallest, &moved) ||
      __builtin_sub_overflow(audioOffsetNanoseconds, moved, &offsetGap))
    return std::nullopt;
  videoOffsetNanoseconds = moved;
  return NDIStreamSeparation{Stream::video, -smallest, offsetGap};
}

std::optional<NDITimestampReanchor> NDITimestampMapper::observeDrift(
    std::int64_t divergence, std::int64_t arrivalHostTimeNanoseconds) {
  if (magnitude(divergence) <= driftToleranceNanoseconds) {
    agreeingWindowCount = 0;
    agreeingDivergenceNanoseconds.reset();
    return std::nullopt;
  }
  if (!agreeingDivergenceNanoseconds || !sameSign(*agreeingDivergenceNanoseconds, divergence)) {
    agreeingWindowCount = 1;
    agreeingDivergenceNanoseconds = divergence;
    return std::nullopt;
  }
  ++agreeingWindowCount;
  if (magnitude(divergence) < magnitude(*agreeingDivergenceNanoseconds))
    agreeingDivergenceNanoseconds = divergence;
  if (agreeingWindowCount < driftWindows) return std::nullopt;
  const std::int64_t step = *agreeingDivergenceNanoseconds;
  agreeingWindowCount = 0;
  agreeingDivergenceNanoseconds.reset();
  if (!anchorHostTimeNanoseconds) return std::nullopt;
  const std::int64_t since = anchoredAtHostTimeNanoseconds.value_or(*anchorHostTimeNanoseconds);
  std::int64_t span, anchor;
  if (__builtin_sub_overflow(arrivalHostTimeNanoseconds, since, &span) ||
      __builtin_sub_overflow(*anchorHostTimeNanoseconds, step, &anchor))
    return std::nullopt;
  anchorHostTimeNanoseconds = anchor;
  anchoredAtHostTimeNanoseconds = arrivalHostTimeNanoseconds;
  return NDITimestampReanchor{step, span};
}

}  // namespace vorlantic
