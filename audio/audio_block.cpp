#include "audio/audio_block.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace vorlantic::audio {

namespace {

constexpr std::size_t planeAlignment = 64;
constexpr std::size_t samplesPerAlignment = planeAlignment / sizeof(float);

struct AlignedDelete {
  void operator()(float* samples) const noexcept {
    ::operator delete[](samples, std::align_val_t{planeAlignment});
  }
};

}  // namespace

std::optional<AudioBlock::Layout> AudioBlock::allocate(double sampleRate, std::size_t channelCount,
                                                       std::int64_t frameCount) {
  if (!std::isfinite(sampleRate) || !(sampleRate > 0) || channelCount == 0 || frameCount <= 0) {
    return std::nullopt;
  }
  const auto frames = static_cast<std::uint64_t>(frameCount);
  const std::uint64_t limit = std::numeric_limits<std::size_t>::max() / sizeof(float) / 2;
  if (frames > limit) return std::nullopt;
  const std::size_t stride = (static_cast<std::size_t>(frames) + samplesPerAlignment - 1) /
                             samplesPerAlignment * samplesPerAlignment;
  std::size_t total;
  if (__builtin_mul_overflow(stride, channelCount, &total) || total > limit) return std::nullopt;

  auto* raw = static_cast<float*>(
      ::operator new[](total * sizeof(float), std::align_val_t{planeAlignment}, std::nothrow));
  if (raw == nullptr) return std::nullopt;
  std::fill_n(raw, total, 0.0f);
  return Layout{stride, std::shared_ptr<float[]>(raw, AlignedDelete{})};
}

std::optional<AudioBlock::Storage> AudioBlock::makeStorage(std::size_t channelCount,
                                                           std::int64_t frameCount) {
  return allocate(1, channelCount, frameCount);
}

std::optional<AudioBlock> AudioBlock::sharing(const Storage& storage, double sampleRate,
                                              std::size_t channelCount, std::int64_t frameCount,
                                              std::int64_t presentationTimeNanoseconds) noexcept {
  if (!std::isfinite(sampleRate) || !(sampleRate > 0) || channelCount == 0 || frameCount <= 0 ||
      storage.samples == nullptr || static_cast<std::uint64_t>(frameCount) > storage.planeStride)
    return std::nullopt;
  AudioBlock block;
  block.sampleRate_ = sampleRate;
  block.channelCount_ = channelCount;
  block.frameCount_ = frameCount;
  block.presentationTime_ = presentationTimeNanoseconds;
  block.planeStride_ = storage.planeStride;
  block.samples_ = storage.samples;
  return block;
}

std::span<const float> AudioBlock::plane(std::size_t channel) const noexcept {
  if (samples_ == nullptr || channel >= channelCount_) return {};
  return {samples_.get() + channel * planeStride_, static_cast<std::size_t>(frameCount_)};
}

std::size_t AudioBlock::dataByteCount() const noexcept {
  if (samples_ == nullptr) return 0;
  return ((channelCount_ - 1) * planeStride_ + static_cast<std::size_t>(frameCount_)) *
         sizeof(float);
}

AudioBlock AudioBlock::withPresentationTime(std::int64_t presentationTimeNanoseconds) const {
  AudioBlock block = *this;
  block.presentationTime_ = presentationTimeNanoseconds;
  return block;
}

}  // namespace vorlantic::audio
