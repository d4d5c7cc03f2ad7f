#include "audio/meters/input_audio_activity_level.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vorlantic::audio {

namespace {

// Written so that the compiler can keep it in vector registers: a select, no branch.
float finitePeak(std::span<const float> samples, float gain) {
  float peak = 0;
  for (const float sample : samples) {
    const float magnitude = std::fabs(sample * gain);
    // False for NaN and for infinity.
    peak = (magnitude <= FLT_MAX && magnitude > peak) ? magnitude : peak;
  }
  return peak;
}

}  // namespace

const InputAudioActivityLevel& InputAudioActivityLevel::zero() {
  static const InputAudioActivityLevel level{};
  return level;
}

InputAudioActivityLevel InputAudioActivityLevel::measure(std::span<const float> left,
                                                         std::span<const float> right,
                                                         double gainDecibels) {
  if (left.size() != right.size()) return zero();
  const float gain = std::pow(10.0f, static_cast<float>(gainDecibels / 20));
  InputAudioActivityLevel level;
  level.leftPeak = finitePeak(left, gain);
  level.rightPeak = finitePeak(right, gain);
  return level;
}

InputAudioActivityLevel InputAudioActivityLevel::powerSum(
    std::span<const InputAudioActivityLevel> levels) {
  if (levels.size() == 1) return levels.front();
  double sums[4] = {0, 0, 0, 0};
  for (const auto& level : levels) {
    sums[0] += double(level.leftPeak) * level.leftPeak;
    sums[1] += double(level.rightPeak) * level.rightPeak;
    sums[2] += double(level.leftHold) * level.leftHold;
    sums[3] += double(level.rightHold) * level.rightHold;
  }
  return {static_cast<float>(std::sqrt(sums[0])), static_cast<float>(std::sqrt(sums[1])),
          static_cast<float>(std::sqrt(sums[2])), static_cast<float>(std::sqrt(sums[3]))};
}

InputAudioActivityLevel InputAudioActivityLevel::maximum(
    const InputAudioActivityLevel& other) const {
  return {std::max(leftPeak, other.leftPeak), std::max(rightPeak, other.rightPeak),
          std::max(leftHold, other.leftHold), std::max(rightHold, other.rightHold)};
}

double SourceMeterPoint::gainDecibels() const {
  if (const auto* leaving = std::get_if<Leaving>(&value)) return leaving->gainDecibels;
  return 0;
}

}  // namespace vorlantic::audio
