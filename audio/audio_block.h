#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>

namespace vorlantic::audio {

// A timed block of sound as sources, mixers and the live audio worker pass it around:
// linear PCM, 32-bit float, non-interleaved, one plane per channel, at a sample rate (so
// each frame lasts 1 / sampleRate), stamped with a presentation time on the host media
// clock in nanoseconds. The samples are immutable and shared between copies, so a block is
// cheap to copy onto a queue. Each plane starts on a 64-byte boundary.
class AudioBlock {
 public:
  // A block without data: no channels, no frames.
  AudioBlock() = default;

  // A block of channelCount planes of frameCount samples that fill writes once, called
  // as fill(std::span<float* const> planes) with every plane silent beforehand. Nothing for
  // a sample rate that is not finite and positive, no channels, no frames, or no memory.
  template <class Fill>
  static std::optional<AudioBlock> make(double sampleRate, std::size_t channelCount,
                                        std::int64_t frameCount,
                                        std::int64_t presentationTimeNanoseconds, Fill&& fill);

  double sampleRate() const noexcept { return sampleRate_; }
  std::size_t channelCount() const noexcept { return channelCount_; }
  std::int64_t frameCount() const noexcept { return frameCount_; }
  std::int64_t presentationTimeNanoseconds() const noexcept { return presentationTime_; }
  bool hasData() const noexcept { return samples_ != nullptr; }

  // Channel k's samples; empty without data or beyond the channels.
  std::span<const float> plane(std::size_t channel) const noexcept;
  // The planes as one buffer: plane c starts at byte c × channelStrideBytes().
  const void* data() const noexcept { return samples_.get(); }
  std::size_t channelStrideBytes() const noexcept { return planeStride_ * sizeof(float); }
  std::size_t dataByteCount() const noexcept;

  // The same samples at another presentation time.
  AudioBlock withPresentationTime(std::int64_t presentationTimeNanoseconds) const;

  // Planes that a writer fills before any block shares them: plane c starts at sample
  // c × planeStride, each on a 64-byte boundary.
  struct Storage {
    std::size_t planeStride = 0;
    std::shared_ptr<float[]> samples;
  };
  // Silent storage for channelCount planes of frameCount samples; nothing without channels
  // or frames, or without memory.
  static std::optional<Storage> makeStorage(std::size_t channelCount, std::int64_t frameCount);
  // A block over the first frameCount samples of each of the storage's first channelCount
  // planes, sharing them (no allocation); the storage must hold that much. Nothing for a
  // sample rate that is not finite and positive, no channels, no frames or no storage.
  static std::optional<AudioBlock> sharing(const Storage& storage, double sampleRate,
                                           std::size_t channelCount, std::int64_t frameCount,
                                           std::int64_t presentationTimeNanoseconds) noexcept;

 private:
  using Layout = Storage;
  // Silent, aligned storage for the planes, or nothing when it cannot be had.
  static std::optional<Layout> allocate(double sampleRate, std::size_t channelCount,
                                        std::int64_t frameCount);

  double sampleRate_ = 0;
  std::size_t channelCount_ = 0;
  std::int64_t frameCount_ = 0;
  std::int64_t presentationTime_ = 0;
  std::size_t planeStride_ = 0;  // in samples
  std::shared_ptr<const float[]> samples_;
};

template <class Fill>
std::optional<AudioBlock> AudioBlock::make(double sampleRate, std::size_t channelCount,
                                           std::int64_t frameCount,
                                           std::int64_t presentationTimeNanoseconds, Fill&& fill) {
  std::optional<Layout> layout = allocate(sampleRate, channelCount, frameCount);
  if (!layout) return std::nullopt;
  // At most a handful of channels in practice; the pointers live only for the call.
  std::unique_ptr<float*[]> planes(new (std::nothrow) float*[channelCount]);
  if (!planes) return std::nullopt;
  for (std::size_t c = 0; c < channelCount; ++c) {
    planes[c] = layout->samples.get() + c * layout->planeStride;
  }
  fill(std::span<float* const>(planes.get(), channelCount));
  AudioBlock block;
  block.sampleRate_ = sampleRate;
  block.channelCount_ = channelCount;
  block.frameCount_ = frameCount;
  block.presentationTime_ = presentationTimeNanoseconds;
  block.planeStride_ = layout->planeStride;
  block.samples_ = std::move(layout->samples);
  return block;
}

}  // namespace vorlantic::audio
