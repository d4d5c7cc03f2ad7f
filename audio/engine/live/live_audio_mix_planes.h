#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/audio_mixer_core.h"

namespace vorlantic {

// A view of two planes per mix, left then right, mix after mix: plane p starts p × stride
// samples after the base and is frameCount samples long. Mixes in the order of AudioMix.
struct LiveAudioMixPlanes {
  static constexpr std::size_t maximumMixCount = audio::AudioMixerCore::maximumMixCount;

  float* base = nullptr;
  std::int64_t mixCount = 0;
  std::int64_t frameCount = 0;
  std::int64_t stride = 0;

  float* plane(std::size_t index) const noexcept {
    return base + static_cast<std::ptrdiff_t>(index) * stride;
  }
  float* left(std::size_t mix) const noexcept { return plane(2 * mix); }
  float* right(std::size_t mix) const noexcept { return plane(2 * mix + 1); }

  // Zeroes frameCount samples at the start of every plane.
  void clear() const noexcept;

  // Each mix's left and right buffers, in mix order (at most maximumMixCount).
  struct Pairs {
    std::array<audio::StereoMixBuffer, maximumMixCount> buffers{};
    std::size_t count = 0;
    const audio::StereoMixBuffer* begin() const noexcept { return buffers.data(); }
    const audio::StereoMixBuffer* end() const noexcept { return buffers.data() + count; }
  };
  Pairs pairs() const noexcept;

  bool operator==(const LiveAudioMixPlanes&) const = default;
};

// Owns zeroed planes for mixCount stereo mixes of capacity frames each, in one block, and
// a table of the plane starts.
class LiveAudioMixPlaneStorage {
 public:
  // Throws audio::InvalidArgumentError for sizes that cannot be represented.
  LiveAudioMixPlaneStorage(std::int64_t mixCount, std::int64_t capacity);

  std::int64_t mixCount() const noexcept { return mixCount_; }
  std::int64_t capacity() const noexcept { return capacity_; }
  float* base() noexcept { return samples_.data(); }
  const float* base() const noexcept { return samples_.data(); }
  // 2 × mixCount plane starts; pointer i is base + capacity × i.
  const std::vector<float*>& pointers() const noexcept { return pointers_; }
  std::size_t sampleCount() const noexcept { return samples_.size(); }

  // The first frameCount frames of every plane (frameCount kept within the capacity).
  LiveAudioMixPlanes planes(std::int64_t frameCount) noexcept;

 private:
  std::int64_t mixCount_;
  std::int64_t capacity_;
  std::vector<float> samples_;
  std::vector<float*> pointers_;
};

}  // namespace vorlantic
