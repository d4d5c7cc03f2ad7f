#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/error.h"

namespace vorlantic {

class StereoLatencyCompensatorError : public Error {
 public:
  struct InvalidDelayFrameCount {
    std::int64_t delayFrameCount;
    bool operator==(const InvalidDelayFrameCount&) const = default;
  };

  explicit StereoLatencyCompensatorError(InvalidDelayFrameCount value);

  const InvalidDelayFrameCount& value() const noexcept { return value_; }
  bool operator==(const StereoLatencyCompensatorError& other) const {
    return value_ == other.value_;
  }

 private:
  InvalidDelayFrameCount value_;
};

// The fixed stereo delay line that pads an effect path up to the common latency. It
// delays blocks in place and records even at delay 0, so that a larger delay set later
// starts from real audio. Processing allocates nothing; the delay may be changed from
// another thread while a block runs (it is read once per block).
class StereoLatencyCompensator {
 public:
  // Throws invalidDelayFrameCount for a negative delay. The capacity is the larger of the
  // given one and the delay; without one it is the delay.
  explicit StereoLatencyCompensator(std::int64_t delayFrameCount,
                                    std::optional<std::int64_t> capacityFrameCount = std::nullopt);

  void process(float* left, float* right, std::int64_t frameCount) noexcept;
  // Kept within 0 … capacity; the recorded audio stays.
  void setDelayFrameCount(std::int64_t delayFrameCount) noexcept;
  // Silence in the line and the write position back at the start.
  void reset() noexcept;

  std::int64_t capacityFrameCount() const noexcept { return capacityFrameCount_; }
  std::int64_t delayFrameCount() const noexcept { return delay_.load(std::memory_order_relaxed); }

 private:
  std::int64_t capacityFrameCount_;
  std::atomic<std::int64_t> delay_;
  std::vector<float> delayedLeft_;
  std::vector<float> delayedRight_;
  std::int64_t writeIndex_ = 0;
};

}  // namespace vorlantic
