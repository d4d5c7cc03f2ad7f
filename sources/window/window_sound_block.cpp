#include "sources/window/window_sound_block.h"

#include <algorithm>
#include <cstring>

namespace vorlantic {

namespace {

// The bytes of a plane its chunk holds, within its memory.
std::span<const unsigned char> filled(const WindowSoundPlane& plane) noexcept {
  if (plane.data == nullptr) return {};
  const std::uint32_t offset = std::min(plane.offset, plane.maxSize);
  const std::uint32_t size = std::min(plane.size, plane.maxSize - offset);
  return {static_cast<const unsigned char*>(plane.data) + offset, size};
}

float sampleAt(std::span<const unsigned char> bytes, std::size_t index) noexcept {
  float value;
  std::memcpy(&value, bytes.data() + index * sizeof(float), sizeof value);
  return value;
}

// Frames `count` of a plane with `samplesPerFrame` samples a frame, the `channel`th of each
// into `out`, silence past the plane's chunk.
void copyChannel(std::span<const unsigned char> bytes, std::uint32_t samplesPerFrame,
                 std::uint32_t channel, std::span<float> out, std::uint32_t count) noexcept {
  const std::size_t held = bytes.size() / (sizeof(float) * samplesPerFrame);
  const std::size_t read = std::min<std::size_t>(held, count);
  for (std::size_t i = 0; i < read; ++i) out[i] = sampleAt(bytes, i * samplesPerFrame + channel);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(read),
            out.begin() + static_cast<std::ptrdiff_t>(count), 0.0f);
}

}  // namespace

std::uint32_t windowSoundPlanarStereo(std::span<const WindowSoundPlane> planes, bool interleaved,
                                      std::uint32_t channels, std::span<float> left,
                                      std::span<float> right) noexcept {
  const auto room = static_cast<std::uint32_t>(std::min(left.size(), right.size()));
  if (planes.empty() || room == 0) return 0;
  if (interleaved) {
    const std::uint32_t perFrame = std::max<std::uint32_t>(channels, 1);
    const auto bytes = filled(planes[0]);
    const auto frames = static_cast<std::uint32_t>(
        std::min<std::size_t>(room, bytes.size() / (sizeof(float) * perFrame)));
    copyChannel(bytes, perFrame, 0, left, frames);
    copyChannel(bytes, perFrame, perFrame >= 2 ? 1 : 0, right, frames);
    return frames;
  }
  const auto first = filled(planes[0]);
  const auto second = planes.size() >= 2 ? filled(planes[1]) : first;
  const auto frames = static_cast<std::uint32_t>(
      std::min<std::size_t>(room, std::max(first.size(), second.size()) / sizeof(float)));
  copyChannel(first, 1, 0, left, frames);
  copyChannel(second, 1, 0, right, frames);
  return frames;
}

}  // namespace vorlantic
