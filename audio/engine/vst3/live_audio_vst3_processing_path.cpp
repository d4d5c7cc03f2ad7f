#include "audio/engine/vst3/live_audio_vst3_processing_path.h"

#include <algorithm>
#include <limits>

namespace vorlantic {

LiveAudioVST3ProcessingPath::LiveAudioVST3ProcessingPath(
    double showSampleRate, std::int64_t effectLatencyFrameCount,
    std::int64_t compensationFrameCount, std::int64_t maximumBlockFrameCount,
    std::unique_ptr<VST3EffectChainProcessor> effectChain,
    std::int64_t compensatorCapacityFrameCount)
    : effectLatencyFrameCount_(effectLatencyFrameCount),
      compensationFrameCount_(compensationFrameCount),
      maximumBlockFrameCount_(std::max<std::int64_t>(1, maximumBlockFrameCount)),
      builtIn_(showSampleRate),
      effectChain_(effectChain ? std::move(effectChain)
                               : std::make_unique<VST3EffectChainProcessor>(
                                     std::vector<VST3EffectChainProcessor::PreparedEffect>{},
                                     maximumBlockFrameCount)),
      compensator_(compensationFrameCount, compensatorCapacityFrameCount) {}

std::shared_ptr<LiveAudioVST3ProcessingPath> LiveAudioVST3ProcessingPath::builtInOnly(
    double showSampleRate, std::int64_t maximumBlockFrameCount) {
  const auto lookAhead = static_cast<std::int64_t>(
      audio::VorlanticBuiltInAudioEffects(showSampleRate).lookAheadFrameCount());
  return std::make_shared<LiveAudioVST3ProcessingPath>(showSampleRate, lookAhead, 0,
                                                       maximumBlockFrameCount, nullptr, 0);
}

void LiveAudioVST3ProcessingPath::process(float* left, float* right, std::int64_t frameCount,
                                          std::int64_t continuousSampleTime) noexcept {
  if (frameCount < 1 ||
      continuousSampleTime > std::numeric_limits<std::int64_t>::max() - (frameCount - 1))
    return;
  builtIn_.process(left, right, static_cast<std::size_t>(frameCount));
  for (std::int64_t offset = 0; offset < frameCount; offset += maximumBlockFrameCount_) {
    const std::int64_t slice = std::min(maximumBlockFrameCount_, frameCount - offset);
    effectChain_->process(left + offset, right + offset, slice, continuousSampleTime + offset);
  }
  compensator_.process(left, right, frameCount);
}

bool LiveAudioVST3ProcessingPath::resetProcessing() noexcept {
  compensator_.reset();
  builtIn_.reset();
  return effectChain_->resetProcessing();
}

bool LiveAudioVST3ProcessingPath::publishBuiltInEffects(
    const audio::VorlanticBuiltInEffectsParameters& parameters) {
  builtIn_.publishParameters(parameters);
  const std::int64_t latency =
      parameters.limiter.isOn ? static_cast<std::int64_t>(builtIn_.lookAheadFrameCount()) : 0;
  const bool changed = latency != builtInLatencyFrameCount_;
  builtInLatencyFrameCount_ = latency;
  return changed;
}

}  // namespace vorlantic
