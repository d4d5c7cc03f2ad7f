#pragma once

#include <cstdint>
#include <span>

namespace vorlantic {

// One data plane of a PipeWire buffer as the callback finds it: the mapped memory and its
// size, and the chunk the producer filled in (offset, size and stride, all the producer's
// word, so none is trusted beyond the memory).
struct WindowSoundPlane {
  const void* data = nullptr;
  std::uint32_t maxSize = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::int32_t stride = 0;
};

// The sound of one buffer of 32-bit float samples as planar stereo: `left` and `right`
// receive as many frames as the longest chunk holds, at most their size, and the count is
// returned. Each plane is read only within its chunk, and the chunk only within the
// plane's memory; frames past a short chunk are silence, never read. Interleaved sound is
// one plane of `channels` samples a frame (left, right, others dropped; mono doubled);
// planar sound is a plane a channel (right is left again when there is one plane).
// Allocates nothing: it runs on the capture's real-time callback.
std::uint32_t windowSoundPlanarStereo(std::span<const WindowSoundPlane> planes, bool interleaved,
                                      std::uint32_t channels, std::span<float> left,
                                      std::span<float> right) noexcept;

}  // namespace vorlantic
