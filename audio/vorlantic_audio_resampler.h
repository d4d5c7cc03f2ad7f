#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct soxr;

namespace vorlantic::audio {

// The converter's trade of cost against fidelity, from the lowest cost up.
enum class VorlanticAudioResamplerQuality { efficient, balancedLive, highQuality };

// Codes of the errors in "fi.quolbaxen.Vorlantic.AudioResampler".
enum class VorlanticAudioResamplerErrorCode : int {
  invalidSampleRate = 1,
  converterUnavailable = 2,
  qualityUnsupported = 3,
};

// Converts one source's stereo stream of float planes from a fixed input rate to a fixed
// output rate, block by block, keeping the filter history between blocks so that they join
// without clicks. One instance serves one stream on one thread at a time; a change of rates
// needs a new instance.
class VorlanticAudioResampler {
 public:
  // Statuses of process besides 0.
  static constexpr int parameterErrorStatus = -50;
  static constexpr int conversionFailedStatus = -1;
  // Blocks and capacities from this size on are refused.
  static constexpr std::size_t maximumFrameCount = std::size_t{1} << 30;

  // Throws SystemError in "fi.quolbaxen.Vorlantic.AudioResampler" with a code of
  // VorlanticAudioResamplerErrorCode.
  VorlanticAudioResampler(std::uint64_t inputSampleRate, std::uint64_t outputSampleRate,
                          VorlanticAudioResamplerQuality quality);
  ~VorlanticAudioResampler();
  VorlanticAudioResampler(const VorlanticAudioResampler&) = delete;
  VorlanticAudioResampler& operator=(const VorlanticAudioResampler&) = delete;

  // Converts up to frameCount source frames into at most outputFrameCapacity frames of the
  // output planes; reports what it consumed and produced (both 0 on failure) and returns 0,
  // or parameterErrorStatus for a block or capacity too large or missing planes, or
  // conversionFailedStatus. No allocation once the stream's block size has been seen.
  int process(const float* sourceLeft, const float* sourceRight, std::size_t frameCount,
              float* outputLeft, float* outputRight, std::size_t outputFrameCapacity,
              std::size_t& inputFrameCountConsumed, std::size_t& outputFrameCount) noexcept;
  // Forgets the history: the next block starts as after creation. Clearing a converter
  // rebuilds its filter state, which allocates, so reset swaps in a spare cleared
  // beforehand and puts the used one aside for prepareSpare; only when no spare is ready
  // (a second reset before prepareSpare ran) does it clear in place.
  void reset() noexcept;
  // Off the real-time path: clears the converter the last reset put aside, making it the
  // spare for the next. Safe beside process and reset on another thread.
  void prepareSpare() noexcept;
  // Resets that found no spare and cleared in place.
  std::uint64_t inPlaceClearCount() const noexcept {
    return inPlaceClearCount_.load(std::memory_order_relaxed);
  }

  std::uint64_t inputSampleRate() const noexcept { return inputSampleRate_; }
  std::uint64_t outputSampleRate() const noexcept { return outputSampleRate_; }
  VorlanticAudioResamplerQuality quality() const noexcept { return quality_; }

 private:
  std::uint64_t inputSampleRate_;
  std::uint64_t outputSampleRate_;
  VorlanticAudioResamplerQuality quality_;
  soxr* converter_ = nullptr;
  // At most one of the two holds a converter at a time.
  std::atomic<soxr*> spare_{nullptr};
  std::atomic<soxr*> used_{nullptr};
  std::atomic<std::uint64_t> inPlaceClearCount_{0};
};

}  // namespace vorlantic::audio
