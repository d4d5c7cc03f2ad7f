#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "audio/audio_block.h"

namespace vorlantic::audio {

// Channels of 32-bit float samples; plane k is channel k.
using FloatPlanes = std::vector<std::vector<float>>;

// Conversions between timed audio blocks and plain float planes. For normal threads: each
// conversion allocates.
class AudioBlockPlanes {
 public:
  AudioBlockPlanes() = delete;

  // A copy of every channel of the block; nothing for a block without data.
  static std::optional<FloatPlanes> planes(const AudioBlock& block);
  // A block of frameCount frames at presentation time 0 with one channel per plane: each
  // plane gives its first min(length, frameCount) samples, the rest is silence. Nothing
  // without planes, for a frame count that is not positive or a sample rate that cannot
  // describe a block.
  static std::optional<AudioBlock> makeBlock(const FloatPlanes& planes, std::int64_t frameCount,
                                             double sampleRate);
};

}  // namespace vorlantic::audio
