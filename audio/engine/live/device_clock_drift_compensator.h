#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/engine/live/live_audio_samples.h"

namespace vorlantic {

// Makes each block of one audio-device input fill exactly the stretch of the show's
// timeline up to the next block's start: every block is held back until the next one
// arrives, then resampled linearly (continuing into the next block's first sample) to
// that many frames at the show's rate. Blocks whose spacing is far from their nominal
// length are dropped rather than stretched. Used on the worker queue only.
//
// The answers are written into two output buffer pairs made at creation, in turn, so
// answering allocates nothing; a pair the lane has not read yet is not overwritten (the
// block is dropped instead).
class DeviceClockDriftCompensator {
 public:
  static constexpr std::int64_t defaultMaximumInputFrameCount = 8192;
  static constexpr double defaultMaximumCorrectionRatio = 0.01;

  struct PendingBlock {
    DeviceAudioSample sample;
    MediaTimestamp presentationTime;
  };

  // The rate is at least 1 (smaller rates are taken as 1).
  explicit DeviceClockDriftCompensator(
      std::int64_t outputSampleRate,
      std::int64_t maximumInputFrameCount = defaultMaximumInputFrameCount,
      double maximumCorrectionRatio = defaultMaximumCorrectionRatio);

  // The previous block, corrected, or nothing. An answer that is resampled points into
  // one of the compensator's buffers and keeps it busy until releaseAnswer.
  std::optional<DeviceAudioSample> process(const DeviceAudioSample& sample,
                                           MediaTimestamp presentationTime);
  // The same, handing the storage of the block it lets go to `retired` instead of
  // dropping it here, so that a real-time caller can free it elsewhere.
  std::optional<DeviceAudioSample> process(const DeviceAudioSample& sample,
                                           MediaTimestamp presentationTime,
                                           std::shared_ptr<const void>& retired);
  // Drops the block held back: the next block is the first of a new run.
  void dropPending() noexcept { pending_.reset(); }
  // Frees an answer's buffer for reuse once its samples have been copied.
  static void releaseAnswer(const DeviceAudioSample& answer) noexcept;

  // count × 10⁹ ÷ rate without overflowing for ordinary counts.
  std::int64_t durationNanoseconds(std::int64_t frameCount) const noexcept;
  // X stretched or squeezed to m frames, continuing into `next`.
  static void resample(std::span<const float> samples, float next,
                       std::span<float> output) noexcept;

  std::int64_t outputSampleRate() const noexcept { return outputSampleRate_; }
  std::int64_t maximumInputFrameCount() const noexcept { return maximumInputFrameCount_; }
  double maximumCorrectionRatio() const noexcept { return maximumCorrectionRatio_; }
  const std::optional<PendingBlock>& pending() const noexcept { return pending_; }

  // The largest answer: twice the largest input.
  static constexpr std::int64_t maximumOutputFrameCount = 2 * defaultMaximumInputFrameCount;

  struct OutputBuffer {
    std::vector<float> left;
    std::vector<float> right;
    std::atomic<bool> isBusy{false};
  };

 private:
  std::int64_t outputSampleRate_;
  std::int64_t maximumInputFrameCount_;
  double maximumCorrectionRatio_;
  std::optional<PendingBlock> pending_;
  std::array<std::shared_ptr<OutputBuffer>, 2> buffers_;
  std::size_t nextBuffer_ = 0;
};

}  // namespace vorlantic
