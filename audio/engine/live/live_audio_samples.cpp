#include "audio/engine/live/live_audio_samples.h"

#include <vector>

namespace vorlantic {

PlanarFloat32AudioBlock PlanarFloat32AudioBlock::wrapping(const audio::AudioBlock& block,
                                                          const Uuid& sourceID) {
  PlanarFloat32AudioBlock result;
  result.descriptor.sourceID = sourceID;
  result.descriptor.streamKind = MediaStreamKind::audio;
  if (block.presentationTimeNanoseconds() >= 0)
    result.descriptor.timing.presentationTime = MediaTimestamp(block.presentationTimeNanoseconds());
  result.sampleRate = static_cast<std::int64_t>(block.sampleRate() + 0.5);
  result.channelCount = static_cast<std::int64_t>(block.channelCount());
  result.sampleCount = block.frameCount();
  result.channelStrideBytes = block.channelStrideBytes();
  result.data = block.data();
  // The block's planes live as long as a copy of the block does.
  result.storage = std::make_shared<audio::AudioBlock>(block);
  return result;
}

DeviceAudioSample DeviceAudioSample::copying(const TimestampedMediaSampleDescriptor& descriptor,
                                             std::int64_t sampleRate, std::span<const float> left,
                                             std::span<const float> right) {
  auto samples = std::make_shared<std::vector<float>>(left.begin(), left.end());
  samples->insert(samples->end(), right.begin(), right.end());
  DeviceAudioSample result;
  result.descriptor = descriptor;
  result.sampleRate = sampleRate;
  result.left = std::span<const float>(samples->data(), left.size());
  result.right = std::span<const float>(samples->data() + left.size(), right.size());
  result.storage = std::move(samples);
  return result;
}

}  // namespace vorlantic
