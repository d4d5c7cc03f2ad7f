#include "audio/meters/input_audio_activity_level.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace vorlantic::audio {

namespace {

// Four lanes side by side; the compiler maps them onto vector registers where it has them.
typedef float Float4 __attribute__((vector_size(16)));
typedef int Int4 __attribute__((vector_size(16)));

// The largest finite |sample × gain|, as a vector loop: the compiler does not vectorise the
// scalar form itself, since a maximum that must pass over NaN is not a plain reduction.
float finitePeak(std::span<const float> samples, float gain) {
  const float* data = samples.data();
  const std::size_t n = samples.size();
  const Float4 gains = {gain, gain, gain, gain};
  const Int4 magnitudeBits = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  const Float4 largest = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
  Float4 peaks[2] = {};
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (int half = 0; half < 2; ++half) {
      Float4 values;
      std::memcpy(&values, data + i + 4 * half, sizeof values);
      values *= gains;
      Float4 magnitudes = reinterpret_cast<Float4>(reinterpret_cast<Int4>(values) & magnitudeBits);
      // False for NaN and for infinity: those lanes count as 0.
      const Int4 finite = magnitudes <= largest;
      magnitudes = reinterpret_cast<Float4>(reinterpret_cast<Int4>(magnitudes) & finite);
      peaks[half] = peaks[half] < magnitudes ? magnitudes : peaks[half];
    }
  }
  float peak = 0;
  for (int lane = 0; lane < 4; ++lane) peak = std::max({peak, peaks[0][lane], peaks[1][lane]});
  for (; i < n; ++i) {
    const float magnitude = std::fabs(data[i] * gain);
    if (magnitude <= FLT_MAX && magnitude > peak) peak = magnitude;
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
