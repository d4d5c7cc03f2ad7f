#include "audio/engine/live/live_audio_solo_output.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "audio/devices/audio_device_output.h"
#include "audio/engine/meters/mix_audio_activity_meter_store.h"

namespace vorlantic {

namespace {

float sanitizedLevel(float level) { return std::isfinite(level) && level >= 0 ? level : 0.0f; }

}  // namespace

SoloDeviceOutputSink::SoloDeviceOutputSink(std::shared_ptr<audio::AudioDeviceOutput> output)
    : output_(std::move(output)) {}

bool SoloDeviceOutputSink::deliver(const float* left, const float* right,
                                   std::int64_t frameCount) noexcept {
  return output_ && frameCount > 0 &&
         output_->enqueueMaster(left, right, static_cast<std::uint64_t>(frameCount));
}

bool SoloPairOutputSink::deliver(const float* left, const float* right,
                                 std::int64_t frameCount) noexcept {
  return frameCount > 0 && output_.enqueueSolo(left, right, static_cast<std::uint64_t>(frameCount));
}

LiveAudioSoloOutput::LiveAudioSoloOutput(std::shared_ptr<LiveAudioSoloSink> sink,
                                         std::shared_ptr<audio::MixAudioActivityMeterStore> meters,
                                         float level, std::int64_t bufferFrameCount)
    : sink_(std::move(sink)),
      meters_(std::move(meters)),
      targetLevel_(sanitizedLevel(level)),
      appliedLevel_(targetLevel_),
      left_(static_cast<std::size_t>(std::max<std::int64_t>(0, bufferFrameCount)), 0.0f),
      right_(left_.size(), 0.0f) {}

float LiveAudioSoloOutput::level(std::optional<double> soloLevelDecibels) {
  if (!soloLevelDecibels) return 1;
  return sanitizedLevel(static_cast<float>(std::pow(10.0, *soloLevelDecibels / 20)));
}

void LiveAudioSoloOutput::setTargetLevel(float level) noexcept {
  targetLevel_ = sanitizedLevel(level);
}

void LiveAudioSoloOutput::render(const float* masterLeft, const float* masterRight,
                                 std::int64_t masterFrameCount, const SoloRender& solo,
                                 LiveAudioSoloSink* mainOutput) noexcept {
  const std::int64_t n = std::min(static_cast<std::int64_t>(left_.size()), masterFrameCount);
  if (n < 1 || masterLeft == nullptr || masterRight == nullptr) return;
  const float target = solo.hasSignal ? 1.0f : 0.0f;
  // Without solo samples the solo buffers are silence; reading them is still defined.
  const bool readsSolo = solo.left != nullptr && solo.right != nullptr && solo.frameCount >= n;
  for (std::int64_t k = 0; k < n; ++k) {
    const float r = static_cast<float>(k + 1) / static_cast<float>(n);
    const float w = soloWeight_ + (target - soloWeight_) * r;
    const float level = appliedLevel_ + (targetLevel_ - appliedLevel_) * r;
    const auto i = static_cast<std::size_t>(k);
    const float soloLeft = readsSolo ? solo.left[k] : 0.0f;
    const float soloRight = readsSolo ? solo.right[k] : 0.0f;
    left_[i] = level * (soloLeft * w + masterLeft[k] * (1 - w));
    right_[i] = level * (soloRight * w + masterRight[k] * (1 - w));
  }
  const auto frames = static_cast<std::size_t>(n);
  if (meters_) {
    meters_->submit(AudioMix::master, audio::InputAudioActivityLevel::measure(
                                          std::span<const float>(left_.data(), frames),
                                          std::span<const float>(right_.data(), frames), 0));
  }
  if (sink_) {
    sink_->deliver(left_.data(), right_.data(), n);
  } else if (mainOutput != nullptr) {
    mainOutput->deliver(left_.data(), right_.data(), n);
  }
  appliedLevel_ = targetLevel_;
  soloWeight_ = target;
}

}  // namespace vorlantic
