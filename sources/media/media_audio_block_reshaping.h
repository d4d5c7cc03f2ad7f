#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/audio_block.h"

namespace vorlantic {

namespace audio {
class VorlanticAudioResampler;
}

// Cuts decoded sound into blocks of at most a number of frames, each a new block with
// its own presentation time.
struct MediaAudioBlockSplitter {
  // The block alone when the maximum is not positive, the block is no longer, or it
  // cannot be read. When a piece cannot be made, the pieces made so far and then one
  // block holding the rest, so that no frame plays twice or goes missing.
  static std::vector<audio::AudioBlock> split(const audio::AudioBlock& block,
                                              std::int64_t maximumFrameCount);
};

// Passes a block through the caller's converter into a two-plane block at the output
// rate with the input's presentation time; mono feeds both planes.
struct MediaAudioBlockResampler {
  // The block unchanged when it has no frames or no data; none when conversion gives
  // nothing or the block cannot be built (the caller drops it).
  static std::optional<audio::AudioBlock> resample(const audio::AudioBlock& block,
                                                   audio::VorlanticAudioResampler& resampler,
                                                   std::uint32_t sampleRate);
  // The same conversion into the caller's two planes, for a caller that allocates nothing
  // per block: the frames produced, none when conversion gives nothing or the block has no
  // frames or data. Planes of outputFrameCapacity(block) samples hold any result.
  static std::optional<std::size_t> resample(const audio::AudioBlock& block,
                                             audio::VorlanticAudioResampler& resampler,
                                             std::span<float> left, std::span<float> right);
  static std::size_t outputFrameCapacity(const audio::AudioBlock& block) noexcept;
};

}  // namespace vorlantic
