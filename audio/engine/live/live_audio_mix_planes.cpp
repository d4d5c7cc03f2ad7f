#include "audio/engine/live/live_audio_mix_planes.h"

#include <algorithm>
#include <limits>
#include <string>

#include "audio/invalid_argument_error.h"

namespace vorlantic {

void LiveAudioMixPlanes::clear() const noexcept {
  if (base == nullptr || frameCount < 1) return;
  for (std::int64_t p = 0; p < 2 * mixCount; ++p) {
    float* start = plane(static_cast<std::size_t>(p));
    std::fill(start, start + frameCount, 0.0f);
  }
}

LiveAudioMixPlanes::Pairs LiveAudioMixPlanes::pairs() const noexcept {
  Pairs result;
  result.count = static_cast<std::size_t>(
      std::clamp<std::int64_t>(mixCount, 0, static_cast<std::int64_t>(maximumMixCount)));
  for (std::size_t m = 0; m < result.count; ++m) result.buffers[m] = {left(m), right(m)};
  return result;
}

LiveAudioMixPlaneStorage::LiveAudioMixPlaneStorage(std::int64_t mixCount, std::int64_t capacity)
    : mixCount_(mixCount), capacity_(capacity) {
  constexpr std::int64_t largest =
      std::numeric_limits<std::int64_t>::max() / static_cast<std::int64_t>(sizeof(float));
  if (mixCount < 0 || capacity < 0 || (mixCount > 0 && capacity > largest / (2 * mixCount))) {
    throw audio::InvalidArgumentError("The mix planes cannot hold " + std::to_string(mixCount) +
                                      " mixes of " + std::to_string(capacity) + " frames.");
  }
  samples_.assign(static_cast<std::size_t>(2 * mixCount * capacity), 0.0f);
  pointers_.resize(static_cast<std::size_t>(2 * mixCount));
  for (std::size_t i = 0; i < pointers_.size(); ++i)
    pointers_[i] = samples_.data() + static_cast<std::ptrdiff_t>(i) * capacity;
}

LiveAudioMixPlanes LiveAudioMixPlaneStorage::planes(std::int64_t frameCount) noexcept {
  return {samples_.data(), mixCount_, std::clamp<std::int64_t>(frameCount, 0, capacity_),
          capacity_};
}

}  // namespace vorlantic
