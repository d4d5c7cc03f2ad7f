#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audio/engine/live/live_audio_timeline_accumulator.h"

namespace vorlantic::audio {
class MixAudioActivityMeterStore;
class AudioDeviceOutput;
}  // namespace vorlantic::audio

namespace vorlantic {

// A place that receives each quantum's stereo solo signal.
class LiveAudioSoloSink {
 public:
  virtual ~LiveAudioSoloSink() = default;
  // False when the place refused the block (a full device ring, which the device counts).
  virtual bool deliver(const float* left, const float* right, std::int64_t frameCount) noexcept = 0;
};

// A solo device of its own: the solo signal plays as that output's master pair.
class SoloDeviceOutputSink final : public LiveAudioSoloSink {
 public:
  explicit SoloDeviceOutputSink(std::shared_ptr<audio::AudioDeviceOutput> output);
  bool deliver(const float* left, const float* right, std::int64_t frameCount) noexcept override;
  const std::shared_ptr<audio::AudioDeviceOutput>& output() const noexcept { return output_; }

 private:
  std::shared_ptr<audio::AudioDeviceOutput> output_;
};

// The main output's solo channel pair.
class SoloPairOutputSink final : public LiveAudioSoloSink {
 public:
  explicit SoloPairOutputSink(audio::AudioDeviceOutput& output) : output_(output) {}
  bool deliver(const float* left, const float* right, std::int64_t frameCount) noexcept override;

 private:
  audio::AudioDeviceOutput& output_;
};

// The operator's monitor: the sum of the soloed strips while any is soloed, else Master,
// crossfaded within one quantum when solo starts or stops, at the monitor level (ramped
// over one quantum), metered, and delivered to its own device or the main output's solo
// pair. Used only on the worker queue; rendering allocates nothing.
class LiveAudioSoloOutput {
 public:
  // A level that is negative or not finite is taken as 0.
  LiveAudioSoloOutput(std::shared_ptr<LiveAudioSoloSink> sink,
                      std::shared_ptr<audio::MixAudioActivityMeterStore> meters, float level,
                      std::int64_t bufferFrameCount);

  // 10^(d / 20) for a solo level of d dB, 1 without one, 0 for a negative or non-finite one.
  static float level(std::optional<double> soloLevelDecibels);

  // Reaches the sound over the next quantum; negative or non-finite is taken as 0.
  void setTargetLevel(float level) noexcept;

  // One quantum: Master, the timeline's solo render, and the main output's solo pair
  // (used when the output has no sink of its own).
  void render(const float* masterLeft, const float* masterRight, std::int64_t masterFrameCount,
              const SoloRender& solo, LiveAudioSoloSink* mainOutput) noexcept;

  float targetLevel() const noexcept { return targetLevel_; }
  float appliedLevel() const noexcept { return appliedLevel_; }
  float soloWeight() const noexcept { return soloWeight_; }
  const std::vector<float>& left() const noexcept { return left_; }
  const std::vector<float>& right() const noexcept { return right_; }
  const std::shared_ptr<LiveAudioSoloSink>& sink() const noexcept { return sink_; }

 private:
  std::shared_ptr<LiveAudioSoloSink> sink_;
  std::shared_ptr<audio::MixAudioActivityMeterStore> meters_;
  float targetLevel_;
  float appliedLevel_;
  float soloWeight_ = 0;
  std::vector<float> left_;
  std::vector<float> right_;
};

}  // namespace vorlantic
