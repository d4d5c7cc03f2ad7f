#include "audio/engine/live/stereo_latency_compensator.h"

#include <fmt/core.h>

#include <algorithm>

namespace vorlantic {

StereoLatencyCompensatorError::StereoLatencyCompensatorError(InvalidDelayFrameCount value)
    : Error(fmt::format("invalidDelayFrameCount({})", value.delayFrameCount)), value_(value) {}

namespace {

std::int64_t validDelay(std::int64_t delayFrameCount) {
  if (delayFrameCount < 0) {
    throw StereoLatencyCompensatorError(
        StereoLatencyCompensatorError::InvalidDelayFrameCount{delayFrameCount});
  }
  return delayFrameCount;
}

}  // namespace

StereoLatencyCompensator::StereoLatencyCompensator(std::int64_t delayFrameCount,
                                                   std::optional<std::int64_t> capacityFrameCount)
    : capacityFrameCount_(
          std::max(capacityFrameCount.value_or(validDelay(delayFrameCount)), delayFrameCount)),
      delay_(delayFrameCount) {
  if (capacityFrameCount_ > 0) {
    delayedLeft_.assign(static_cast<std::size_t>(capacityFrameCount_) + 1, 0.0f);
    delayedRight_.assign(static_cast<std::size_t>(capacityFrameCount_) + 1, 0.0f);
  }
}

void StereoLatencyCompensator::process(float* left, float* right,
                                       std::int64_t frameCount) noexcept {
  const auto n = static_cast<std::int64_t>(delayedLeft_.size());
  if (n == 0 || frameCount <= 0 || left == nullptr || right == nullptr) return;
  const std::int64_t d = delay_.load(std::memory_order_relaxed);
  float* lineLeft = delayedLeft_.data();
  float* lineRight = delayedRight_.data();
  std::int64_t write = writeIndex_;
  for (std::int64_t i = 0; i < frameCount; ++i) {
    const float inLeft = left[i];
    const float inRight = right[i];
    if (d > 0) {
      std::int64_t read = write - d;
      if (read < 0) read += n;
      left[i] = lineLeft[read];
      right[i] = lineRight[read];
    }
    lineLeft[write] = inLeft;
    lineRight[write] = inRight;
    if (++write == n) write = 0;
  }
  writeIndex_ = write;
}

void StereoLatencyCompensator::setDelayFrameCount(std::int64_t delayFrameCount) noexcept {
  delay_.store(std::clamp<std::int64_t>(delayFrameCount, 0, capacityFrameCount_),
               std::memory_order_relaxed);
}

void StereoLatencyCompensator::reset() noexcept {
  std::fill(delayedLeft_.begin(), delayedLeft_.end(), 0.0f);
  std::fill(delayedRight_.begin(), delayedRight_.end(), 0.0f);
  writeIndex_ = 0;
}

}  // namespace vorlantic
