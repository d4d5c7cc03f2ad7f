#pragma once

#include <cstddef>
#include <memory>

namespace vorlantic::audio {

// Variable-ratio resampling of up to 18 channels in lockstep with a 32-tap Kaiser-windowed
// sinc over 256 interpolated phases. The caller renders input straight into the held
// storage (inputTargets, commitInput) and takes output frames with produce. With ratio 1,
// output frame i is centred on committed input frame i; 16 frames of look-ahead are held.
// Nothing allocates after construction.
class PolyphaseResampler {
 public:
  static constexpr std::size_t maximumChannelCount = 18;
  static constexpr std::size_t tapCount = 32;
  static constexpr std::size_t phaseCount = 256;
  static constexpr std::size_t historyFrames = 15;
  static constexpr std::size_t lookAheadFrames = 16;

  // Throws InvalidArgumentError "Invalid resampler configuration" unless
  // 1 ≤ channelCount ≤ 18, capacityFrames > 0 and the deviation is finite and not negative.
  PolyphaseResampler(std::size_t channelCount, std::size_t capacityFrames,
                     double maximumRatioDeviation);
  PolyphaseResampler(const PolyphaseResampler&) = delete;
  PolyphaseResampler& operator=(const PolyphaseResampler&) = delete;

  // Input frames still to be added before produce can make outputFrameCount frames.
  std::size_t inputFramesNeeded(std::size_t outputFrameCount, double ratio) const noexcept;
  // Sets targets[c] to where channel c's next frameCount frames go (null where wanted[c]
  // is false; a null wanted means every channel); false, untouched, when they do not fit.
  bool inputTargets(float** targets, const bool* wanted, std::size_t frameCount) noexcept;
  void commitInput(std::size_t frameCount) noexcept;
  // Appends silence to every channel; false, unchanged, when it does not fit.
  bool insertSilence(std::size_t frameCount) noexcept;
  // Writes outputFrameCount frames into the non-null outputs (channelCount pointers) and
  // consumes the input they used. Frames whose taps are not all held come out silent, and
  // so does everything for a ratio that is not finite and positive (nothing advances then).
  void produce(float* const* outputs, std::size_t outputFrameCount, double ratio) noexcept;

  std::size_t channelCount() const noexcept { return channelCount_; }
  // Per-channel input capacity in frames.
  std::size_t capacityFrames() const noexcept { return capacity_; }
  std::size_t filledFrames() const noexcept { return filled_; }
  double position() const noexcept { return position_; }
  // The taps of phase k (0 to 256), for inspection.
  const float* phase(std::size_t k) const noexcept { return table_.get() + k * tapCount; }

 private:
  float* channel(std::size_t c) noexcept { return input_.get() + c * capacity_; }

  std::size_t channelCount_;
  std::size_t capacity_;
  std::unique_ptr<float[]> input_;
  std::unique_ptr<float[]> table_;
  std::size_t filled_;
  double position_;
};

}  // namespace vorlantic::audio
