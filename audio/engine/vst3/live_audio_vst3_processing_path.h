#pragma once

#include <cstdint>
#include <memory>

#include "audio/builtin/vorlantic_built_in_audio_effects.h"
#include "audio/engine/live/stereo_latency_compensator.h"
#include "audio/engine/vst3/vst3_effect_chain_processor.h"

namespace vorlantic {

// How the engine runs one strip's or mix's effects.
class LiveAudioVST3Processing {
 public:
  virtual ~LiveAudioVST3Processing() = default;
  // In place; the running sample position of the block's first frame.
  virtual void process(float* left, float* right, std::int64_t frameCount,
                       std::int64_t continuousSampleTime) noexcept = 0;
  // Forgets the processing history (tails, latency lines); true when every effect reset.
  virtual bool resetProcessing() noexcept = 0;
};

// One effect path: the built-in effects, then the VST3 chain in pieces of at most
// maximumBlockFrameCount frames, then the delay that pads the path to the common latency.
class LiveAudioVST3ProcessingPath final : public LiveAudioVST3Processing {
 public:
  // Throws StereoLatencyCompensatorError for a negative compensation.
  LiveAudioVST3ProcessingPath(double showSampleRate, std::int64_t effectLatencyFrameCount,
                              std::int64_t compensationFrameCount,
                              std::int64_t maximumBlockFrameCount,
                              std::unique_ptr<VST3EffectChainProcessor> effectChain,
                              std::int64_t compensatorCapacityFrameCount);

  // A path with no plug-ins, padded to no common latency: what a strip runs while no chain
  // holds an effect. Throws as the constructor.
  static std::shared_ptr<LiveAudioVST3ProcessingPath> builtInOnly(
      double showSampleRate, std::int64_t maximumBlockFrameCount = 512);

  void process(float* left, float* right, std::int64_t frameCount,
               std::int64_t continuousSampleTime) noexcept override;
  bool resetProcessing() noexcept override;

  // Publishes to the built-in effects; the built-in latency becomes the look-ahead while
  // the limiter is on. Answers whether that latency changed.
  bool publishBuiltInEffects(const audio::VorlanticBuiltInEffectsParameters& parameters);

  std::int64_t effectLatencyFrameCount() const noexcept { return effectLatencyFrameCount_; }
  std::int64_t compensationFrameCount() const noexcept { return compensationFrameCount_; }
  std::int64_t maximumBlockFrameCount() const noexcept { return maximumBlockFrameCount_; }
  std::int64_t builtInLatencyFrameCount() const noexcept { return builtInLatencyFrameCount_; }
  audio::VorlanticBuiltInAudioEffects& builtIn() noexcept { return builtIn_; }
  VST3EffectChainProcessor& effectChain() noexcept { return *effectChain_; }
  StereoLatencyCompensator& compensator() noexcept { return compensator_; }

 private:
  std::int64_t effectLatencyFrameCount_;
  std::int64_t compensationFrameCount_;
  std::int64_t maximumBlockFrameCount_;
  std::int64_t builtInLatencyFrameCount_ = 0;
  audio::VorlanticBuiltInAudioEffects builtIn_;
  std::unique_ptr<VST3EffectChainProcessor> effectChain_;
  StereoLatencyCompensator compensator_;
};

}  // namespace vorlantic
