#include "audio/audio_block_planes.h"

#include <algorithm>
#include <span>

namespace vorlantic::audio {

std::optional<FloatPlanes> AudioBlockPlanes::planes(const AudioBlock& block) {
  if (!block.hasData() || block.channelCount() == 0) return std::nullopt;
  FloatPlanes planes;
  planes.reserve(block.channelCount());
  for (std::size_t c = 0; c < block.channelCount(); ++c) {
    const std::span<const float> samples = block.plane(c);
    planes.emplace_back(samples.begin(), samples.end());
  }
  return planes;
}

std::optional<AudioBlock> AudioBlockPlanes::makeBlock(const FloatPlanes& planes,
                                                      std::int64_t frameCount, double sampleRate) {
  if (planes.empty() || frameCount <= 0) return std::nullopt;
  return AudioBlock::make(sampleRate, planes.size(), frameCount, 0,
                          [&](std::span<float* const> destination) {
                            for (std::size_t c = 0; c < planes.size(); ++c) {
                              const std::size_t count =
                                  std::min(planes[c].size(), static_cast<std::size_t>(frameCount));
                              std::copy_n(planes[c].begin(), count, destination[c]);
                            }
                          });
}

}  // namespace vorlantic::audio
