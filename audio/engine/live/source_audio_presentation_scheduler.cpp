#include "audio/engine/live/source_audio_presentation_scheduler.h"

#include <algorithm>
#include <limits>

#include "audio/engine/live/wide_integer.h"

namespace vorlantic {

namespace source_audio_presentation_scheduler {

// Placing runs for every block of every source, so it stays in 64 bits: times are split
// into whole seconds and the nanosecond remainder so that the products with a rate fit,
// 128 bits are used only where a product still would not, and sums and differences
// saturate (a saturated lead is still more than any tolerance or limit).
using wide::Wide;

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();

std::int64_t saturated(Wide value) {
  return static_cast<std::int64_t>(std::clamp<Wide>(value, smallest, largest));
}

std::int64_t plus(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? largest : smallest;
}

std::int64_t minus(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? largest : smallest;
}

std::int64_t twice(std::int64_t a) { return plus(a, a); }

// The helpers answer through a flag and a reference: optional results of these sizes
// round-trip through memory and stall the hot path.

// ⌊nanoseconds × rate ÷ 10⁹⌋, truncated towards zero; false when it does not fit.
bool frames(std::int64_t nanoseconds, std::int64_t sampleRate, std::int64_t& result) {
  const std::int64_t seconds = nanoseconds / nanosecondsPerSecond;
  const std::int64_t remainder = nanoseconds % nanosecondsPerSecond;
  std::int64_t whole = 0;
  std::int64_t part = 0;
  std::int64_t sum = 0;
  if (!__builtin_mul_overflow(seconds, sampleRate, &whole) &&
      !__builtin_mul_overflow(remainder, sampleRate, &part) &&
      !__builtin_add_overflow(whole, part / nanosecondsPerSecond, &sum)) {
    result = sum;
    return true;
  }
  const Wide exact = Wide(nanoseconds) * sampleRate / nanosecondsPerSecond;
  if (!wide::fitsInt64(exact)) return false;
  result = static_cast<std::int64_t>(exact);
  return true;
}

// Frames of a span; a span too long for a frame count is beyond every lead there is.
std::int64_t spanFrames(std::int64_t nanoseconds, std::int64_t sampleRate) {
  std::int64_t result = 0;
  if (frames(nanoseconds, sampleRate, result)) return result;
  return nanoseconds < 0 ? smallest : largest;
}

// The time of a frame position, rounded up to the next nanosecond; the fallback before
// host time 0 or beyond the clock's range.
MediaTimestamp timeOf(std::int64_t position, std::int64_t sampleRate, MediaTimestamp fallback) {
  if (position < 0) return fallback;
  const std::int64_t seconds = position / sampleRate;
  const std::int64_t remainder = position % sampleRate;
  std::int64_t whole = 0;
  std::int64_t part = 0;
  std::int64_t sum = 0;
  if (!__builtin_mul_overflow(seconds, nanosecondsPerSecond, &whole) &&
      !__builtin_mul_overflow(remainder, nanosecondsPerSecond, &part) &&
      !__builtin_add_overflow(part, sampleRate - 1, &part) &&
      !__builtin_add_overflow(whole, part / sampleRate, &sum))
    return MediaTimestamp(sum);
  const Wide exact = Wide(seconds) * nanosecondsPerSecond +
                     (Wide(remainder) * nanosecondsPerSecond + sampleRate - 1) / sampleRate;
  if (!wide::fitsInt64(exact)) return fallback;
  return MediaTimestamp(static_cast<std::int64_t>(exact));
}

std::int64_t slipNanoseconds(std::int64_t frameCount, std::int64_t sampleRate) {
  return saturated(Wide(frameCount) * nanosecondsPerSecond / sampleRate);
}

}  // namespace source_audio_presentation_scheduler

SourceAudioPresentationScheduler::Placement SourceAudioPresentationScheduler::placement(
    std::int64_t frameCount, std::int64_t sampleRate, MediaTimestamp blockTimestamp,
    std::int64_t toleranceNanoseconds, std::int64_t aheadLimitNanoseconds) noexcept {
  namespace local = source_audio_presentation_scheduler;
  using local::minus;
  using local::plus;
  using local::twice;
  const std::int64_t n = frameCount;
  const std::int64_t r = sampleRate;
  if (n < 1 || r < 1) return {blockTimestamp, 0, true};
  std::int64_t position = 0;
  // A rate so large that the block has no frame position: it keeps its own stamp.
  if (!local::frames(blockTimestamp.nanoseconds(), r, position)) return {blockTimestamp, 0, true};

  if (!anchorFramePosition) {
    anchorFramePosition = position;
    accumulatedFrames = n;
    return {local::timeOf(position, r, blockTimestamp), 0, true};
  }

  const std::int64_t tolerance = local::spanFrames(toleranceNanoseconds, r);
  const std::int64_t limit = local::spanFrames(aheadLimitNanoseconds, r);
  const std::int64_t ahead = minus(plus(*anchorFramePosition, accumulatedFrames), position);

  Placement result;
  std::int64_t skip = 0;
  if (ahead < minus(0, tolerance) || ahead > twice(r)) {
    // Sound went missing, or the run is far ahead: start a new run at this block.
    anchorFramePosition = position;
    accumulatedFrames = 0;
    aheadSinceSourceFrame.reset();
    leastAheadFrames.reset();
    result.slipNanoseconds = local::slipNanoseconds(ahead, r);
    result.isContinuous = false;
    skip = skipRemainingFrames;
  } else if (skipRemainingFrames >= 1) {
    // Once the stamps have caught up with the run there is nothing left to skip.
    skip = ahead >= 1 ? skipRemainingFrames : 0;
  } else if (ahead <= tolerance) {
    aheadSinceSourceFrame.reset();
    leastAheadFrames.reset();
  } else if (ahead > minus(limit, n)) {
    // Placing this block would run past what the mix timeline holds.
    aheadSinceSourceFrame.reset();
    leastAheadFrames.reset();
    skip = ahead;
    result.slipNanoseconds = local::slipNanoseconds(ahead, r);
    result.isContinuous = false;
  } else if (!aheadSinceSourceFrame) {
    aheadSinceSourceFrame = position;
    leastAheadFrames = ahead;
  } else {
    const std::int64_t least = std::min(*leastAheadFrames, ahead);
    leastAheadFrames = least;
    if (minus(position, *aheadSinceSourceFrame) >= r) {
      aheadSinceSourceFrame.reset();
      leastAheadFrames.reset();
      if (n < twice(least)) {
        skip = least;
        result.slipNanoseconds = local::slipNanoseconds(least, r);
        result.isContinuous = false;
      }
    }
  }

  if (n < twice(skip)) {
    // Dropping the whole block lets the stamps catch up with the run by n frames.
    skipRemainingFrames = minus(skip, n);
    result.presentationTime.reset();
    return result;
  }
  // At most half a block left to skip: forgiven.
  skipRemainingFrames = 0;
  const std::int64_t start = plus(*anchorFramePosition, accumulatedFrames);
  result.presentationTime = local::timeOf(start, r, blockTimestamp);
  accumulatedFrames = plus(accumulatedFrames, n);
  return result;
}

MediaTimestamp SourceAudioPresentationScheduler::presentationTime(
    std::int64_t frameCount, std::int64_t sampleRate, MediaTimestamp anchoredAt) noexcept {
  namespace local = source_audio_presentation_scheduler;
  if (frameCount <= 0 || sampleRate <= 0) return anchoredAt;
  if (!anchorFramePosition) {
    std::int64_t position = 0;
    if (!local::frames(anchoredAt.nanoseconds(), sampleRate, position)) return anchoredAt;
    anchorFramePosition = position;
    accumulatedFrames = 0;
  }
  const std::int64_t start = local::plus(*anchorFramePosition, accumulatedFrames);
  accumulatedFrames = local::plus(accumulatedFrames, frameCount);
  return local::timeOf(start, sampleRate, anchoredAt);
}

}  // namespace vorlantic
