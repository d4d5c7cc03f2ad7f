#pragma once

#include <cstddef>

#include "audio/builtin/processor.h"

namespace vorlantic::audio {

// The engine's handle on one strip's built-in effects: one processor, same threading rules.
class VorlanticBuiltInAudioEffects {
 public:
  explicit VorlanticBuiltInAudioEffects(double sampleRate) : processor_(sampleRate) {}

  void process(float* left, float* right, std::size_t frameCount) {
    processor_.process(left, right, frameCount);
  }
  void publishParameters(const VorlanticBuiltInEffectsParameters& parameters) {
    processor_.publish(parameters);
  }
  void reset() { processor_.reset(); }

  std::size_t lookAheadFrameCount() const { return processor_.lookAheadFrameCount(); }
  std::size_t activeLatencyFrameCount() const { return processor_.activeLatencyFrameCount(); }
  float compressorGainReductionDecibels() const {
    return processor_.compressorGainReductionDecibels();
  }
  float limiterGainReductionDecibels() const { return processor_.limiterGainReductionDecibels(); }

  bool spectrumTapEnabled() const { return spectrumTapEnabled_; }
  void setSpectrumTapEnabled(bool enabled) {
    spectrumTapEnabled_ = enabled;
    processor_.setSpectrumTapEnabled(enabled);
  }
  bool copySpectrumSamples(float* destination, std::size_t count) const {
    return processor_.copySpectrumSamples(destination, count);
  }

 private:
  builtin::Processor processor_;
  bool spectrumTapEnabled_ = false;
};

}  // namespace vorlantic::audio
