#include "audio/engine/live/source_audio_presentation_scheduler.h"

#include <algorithm>
#include <limits>

#include "audio/engine/live/wide_integer.h"

namespace vorlantic {

namespace source_audio_presentation_scheduler {

using wide::Wide;

constexpr Wide nanosecondsPerSecond = 1'000'000'000;

// Whole seconds and the nanosecond remainder apart, as the host clock and the rates
// are both large; truncating.
Wide framePosition(std::int64_t nanoseconds, std::int64_t sampleRate) {
  const Wide t = nanoseconds;
  return (t / nanosecondsPerSecond) * sampleRate +
         ((t % nanosecondsPerSecond) * sampleRate) / nanosecondsPerSecond;
}

// The time of a frame position, rounded up to the next nanosecond; none before host
// time 0 or beyond the clock's range.
std::optional<MediaTimestamp> timeOf(Wide position, std::int64_t sampleRate) {
  const Wide r = sampleRate;
  const Wide nanoseconds =
      (position / r) * nanosecondsPerSecond + ((position % r) * nanosecondsPerSecond + r - 1) / r;
  if (nanoseconds < 0 || !wide::fitsInt64(nanoseconds)) return std::nullopt;
  return MediaTimestamp(static_cast<std::int64_t>(nanoseconds));
}

std::int64_t saturated(Wide value) {
  return static_cast<std::int64_t>(std::clamp<Wide>(value, std::numeric_limits<std::int64_t>::min(),
                                                    std::numeric_limits<std::int64_t>::max()));
}

std::int64_t slipNanoseconds(Wide frames, std::int64_t sampleRate) {
  return saturated(frames * nanosecondsPerSecond / sampleRate);
}

}  // namespace source_audio_presentation_scheduler

SourceAudioPresentationScheduler::Placement SourceAudioPresentationScheduler::placement(
    std::int64_t frameCount, std::int64_t sampleRate, MediaTimestamp blockTimestamp,
    std::int64_t toleranceNanoseconds, std::int64_t aheadLimitNanoseconds) noexcept {
  namespace local = source_audio_presentation_scheduler;
  using wide::Wide;
  if (frameCount < 1 || sampleRate < 1) return {blockTimestamp, 0, true};
  const Wide n = frameCount;
  const Wide r = sampleRate;
  const Wide position = local::framePosition(blockTimestamp.nanoseconds(), sampleRate);
  if (!wide::fitsInt64(position)) return {blockTimestamp, 0, true};

  if (!anchorFramePosition) {
    anchorFramePosition = static_cast<std::int64_t>(position);
    accumulatedFrames = frameCount;
    return {local::timeOf(position, sampleRate).value_or(blockTimestamp), 0, true};
  }

  const Wide tolerance = Wide(toleranceNanoseconds) * r / local::nanosecondsPerSecond;
  const Wide limit = Wide(aheadLimitNanoseconds) * r / local::nanosecondsPerSecond;
  const Wide ahead = Wide(*anchorFramePosition) + accumulatedFrames - position;

  Placement result;
  Wide skip = 0;
  if (ahead < -tolerance || ahead > 2 * r) {
    // Sound went missing, or the run is far ahead: start a new run at this block.
    anchorFramePosition = static_cast<std::int64_t>(position);
    accumulatedFrames = 0;
    aheadSinceSourceFrame.reset();
    leastAheadFrames.reset();
    result.slipNanoseconds = local::slipNanoseconds(ahead, sampleRate);
    result.isContinuous = false;
    skip = skipRemainingFrames;
  } else if (skipRemainingFrames >= 1) {
    // Once the stamps have caught up with the run there is nothing left to skip.
    skip = ahead >= 1 ? Wide(skipRemainingFrames) : Wide(0);
  } else if (ahead <= tolerance) {
    aheadSinceSourceFrame.reset();
    leastAheadFrames.reset();
  } else if (ahead > limit - n) {
    // Placing this block would run past what the mix timeline holds.
    aheadSinceSourceFrame.reset();
    leastAheadFrames.reset();
    skip = ahead;
    result.slipNanoseconds = local::slipNanoseconds(ahead, sampleRate);
    result.isContinuous = false;
  } else if (!aheadSinceSourceFrame) {
    aheadSinceSourceFrame = static_cast<std::int64_t>(position);
    leastAheadFrames = static_cast<std::int64_t>(ahead);
  } else {
    const Wide least = std::min<Wide>(*leastAheadFrames, ahead);
    leastAheadFrames = static_cast<std::int64_t>(least);
    if (position - *aheadSinceSourceFrame >= r) {
      aheadSinceSourceFrame.reset();
      leastAheadFrames.reset();
      if (n < 2 * least) {
        skip = least;
        result.slipNanoseconds = local::slipNanoseconds(least, sampleRate);
        result.isContinuous = false;
      }
    }
  }

  if (n < 2 * skip) {
    // Dropping the whole block lets the stamps catch up with the run by n frames.
    skipRemainingFrames = local::saturated(skip - n);
    result.presentationTime.reset();
    return result;
  }
  // At most half a block left to skip: forgiven.
  skipRemainingFrames = 0;
  const Wide start = Wide(*anchorFramePosition) + accumulatedFrames;
  result.presentationTime = local::timeOf(start, sampleRate).value_or(blockTimestamp);
  accumulatedFrames = local::saturated(Wide(accumulatedFrames) + n);
  return result;
}

MediaTimestamp SourceAudioPresentationScheduler::presentationTime(
    std::int64_t frameCount, std::int64_t sampleRate, MediaTimestamp anchoredAt) noexcept {
  namespace local = source_audio_presentation_scheduler;
  using wide::Wide;
  if (frameCount <= 0 || sampleRate <= 0) return anchoredAt;
  if (!anchorFramePosition) {
    const Wide position = local::framePosition(anchoredAt.nanoseconds(), sampleRate);
    if (!wide::fitsInt64(position)) return anchoredAt;
    anchorFramePosition = static_cast<std::int64_t>(position);
    accumulatedFrames = 0;
  }
  const Wide start = Wide(*anchorFramePosition) + accumulatedFrames;
  accumulatedFrames = local::saturated(Wide(accumulatedFrames) + frameCount);
  return local::timeOf(start, sampleRate).value_or(anchoredAt);
}

}  // namespace vorlantic
