#include "audio/audio_mixer_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vorlantic::audio {

namespace {

// NaN and infinity become silence, anything else is held within ±64.
inline float limitContribution(float value) noexcept {
  // Branch-free, so that the loops around it vectorise.
  const float clamped = std::min(std::max(value, -AudioMixerCore::contributionLimit),
                                 AudioMixerCore::contributionLimit);
  return std::fabs(value) <= std::numeric_limits<float>::max() ? clamped : 0.0f;
}

// The ramp level start + step × index as a fused multiply-add gives it: in double the
// product of a float step and an index below 2^29 is exact, and so is the sum for levels of
// ordinary size, leaving one rounding to float. Unlike an fma call this vectorises.
inline float rampLevel(float start, float step, double index) noexcept {
  return static_cast<float>(static_cast<double>(start) + static_cast<double>(step) * index);
}

// Frames per pass: the contributions of one pass are computed once and then added into
// every routed mix, so a source is read once however many mixes it feeds.
constexpr std::size_t passFrames = 256;

}  // namespace

void AudioMixerCore::clear(StereoMixBuffer pair, std::size_t frameCount) noexcept {
  if (frameCount == 0) return;
  std::fill_n(pair.left, frameCount, 0.0f);
  std::fill_n(pair.right, frameCount, 0.0f);
}

std::size_t AudioMixerCore::sanitize(StereoMixBuffer pair, std::size_t frameCount) noexcept {
  constexpr std::uint32_t exponentBits = 0x7f80'0000u;
  std::size_t replaced = 0;
  for (float* plane : {pair.left, pair.right}) {
    for (std::size_t i = 0; i < frameCount; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, &plane[i], sizeof bits);
      const bool nonFinite = (bits & exponentBits) == exponentBits;
      replaced += nonFinite ? 1 : 0;
      plane[i] = nonFinite ? 0.0f : plane[i];
    }
  }
  return replaced;
}

void AudioMixerCore::mix(StereoSourceBuffer source, std::size_t frameCount,
                         const SourceMixParameters& parameters, const StereoMixBuffer* mixes,
                         std::size_t mixCount) noexcept {
  const float start = parameters.muteLevelStart;
  const float end = parameters.muteLevelEnd;
  if (!std::isfinite(start) || !std::isfinite(end) || (start == 0.0f && end == 0.0f)) return;

  std::uint32_t mask = parameters.routeMask;
  if (mixCount < maximumMixCount) mask &= (std::uint32_t{1} << mixCount) - 1u;
  if (mask == 0) return;

  const float step = frameCount == 0 ? 0.0f : (end - start) / static_cast<float>(frameCount);
  const float gain = parameters.gainLinear * parameters.followProgramWeight;
  if (gain == 0.0f || !std::isfinite(gain) || frameCount == 0) return;

  std::size_t routed[maximumMixCount];
  std::size_t routedCount = 0;
  for (std::size_t j = 0; j < maximumMixCount; ++j) {
    if (mask & (std::uint32_t{1} << j)) routed[routedCount++] = j;
  }

  alignas(64) float levels[passFrames];
  alignas(64) float left[passFrames];
  alignas(64) float right[passFrames];
  for (std::size_t base = 0; base < frameCount; base += passFrames) {
    const std::size_t count = std::min(passFrames, frameCount - base);
    const float* sourceLeft = source.left + base;
    const float* sourceRight = source.right + base;
    const double first = static_cast<double>(base + 1);
    for (std::size_t i = 0; i < count; ++i) {
      // A small signed index converts to double in vector registers; a 64-bit unsigned
      // one does not.
      levels[i] = rampLevel(start, step, first + static_cast<double>(static_cast<int>(i)));
    }
    for (std::size_t i = 0; i < count; ++i) {
      left[i] = limitContribution(levels[i] * (gain * sourceLeft[i]));
      right[i] = limitContribution(levels[i] * (gain * sourceRight[i]));
    }
    if (base + count == frameCount) {
      // The block ends exactly at the end level; the rounded step alone can miss it by an
      // ulp, which would leave a faded-out source faintly (and inverted) in the mix.
      left[count - 1] = limitContribution(end * (gain * sourceLeft[count - 1]));
      right[count - 1] = limitContribution(end * (gain * sourceRight[count - 1]));
    }
    for (std::size_t r = 0; r < routedCount; ++r) {
      float* mixLeft = mixes[routed[r]].left + base;
      float* mixRight = mixes[routed[r]].right + base;
      for (std::size_t i = 0; i < count; ++i) mixLeft[i] += left[i];
      for (std::size_t i = 0; i < count; ++i) mixRight[i] += right[i];
    }
  }
}

void AudioMixerCore::mix(StereoSourceBuffer source, std::size_t frameCount,
                         const SourceMixParameters& parameters, StereoMixBuffer master,
                         StereoMixBuffer busA, StereoMixBuffer busB) noexcept {
  const StereoMixBuffer mixes[] = {master, busA, busB};
  mix(source, frameCount, parameters, mixes, 3);
}

void AudioMixerCore::send(StereoSourceBuffer source, std::size_t frameCount, float gain,
                          StereoMixBuffer destination) noexcept {
  if (!std::isfinite(gain)) {
    clear(destination, frameCount);
    return;
  }
  for (std::size_t i = 0; i < frameCount; ++i) {
    destination.left[i] = limitContribution(gain * source.left[i]);
  }
  for (std::size_t i = 0; i < frameCount; ++i) {
    destination.right[i] = limitContribution(gain * source.right[i]);
  }
}

NormalizationStatus normalizePlanarFloat32(const void* data, std::size_t dataByteCount,
                                           std::size_t channelCount, std::uint64_t frameCount,
                                           std::size_t channelStrideBytes,
                                           std::size_t firstChannelOneBased,
                                           bool duplicateFirstChannel,
                                           StereoMixBuffer destination) noexcept {
  if (frameCount >= (std::uint64_t{1} << 62) || data == nullptr || channelCount == 0 ||
      frameCount == 0 || firstChannelOneBased == 0) {
    return NormalizationStatus::invalidLayout;
  }
  const std::uint64_t planeBytes = frameCount * sizeof(float);
  if (planeBytes > std::numeric_limits<std::size_t>::max() || channelStrideBytes < planeBytes) {
    return NormalizationStatus::invalidLayout;
  }
  std::size_t lastPlaneOffset;
  std::size_t requiredBytes;
  if (__builtin_mul_overflow(channelStrideBytes, channelCount - 1, &lastPlaneOffset) ||
      __builtin_add_overflow(lastPlaneOffset, static_cast<std::size_t>(planeBytes),
                             &requiredBytes) ||
      dataByteCount < requiredBytes) {
    return NormalizationStatus::invalidLayout;
  }

  const std::size_t first = firstChannelOneBased - 1;
  std::size_t second;
  if (channelCount == 1 || duplicateFirstChannel) {
    if (first >= channelCount) return NormalizationStatus::channelOutOfRange;
    second = first;
  } else {
    if (first >= channelCount - 1) return NormalizationStatus::channelOutOfRange;
    second = first + 1;
  }

  // Byte copies: a stride that is not a multiple of four leaves the floats unaligned.
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::memcpy(destination.left, bytes + first * channelStrideBytes, planeBytes);
  std::memcpy(destination.right, bytes + second * channelStrideBytes, planeBytes);
  return NormalizationStatus::normalized;
}

void VorlanticAudioMixer::clear(float* left, float* right, std::size_t frameCount) noexcept {
  AudioMixerCore::clear({left, right}, frameCount);
}

std::size_t VorlanticAudioMixer::sanitize(float* left, float* right,
                                          std::size_t frameCount) noexcept {
  return AudioMixerCore::sanitize({left, right}, frameCount);
}

void VorlanticAudioMixer::mixSource(const float* left, const float* right, std::size_t frameCount,
                                    float gainLinear, float followProgramWeight,
                                    float muteLevelStart, float muteLevelEnd,
                                    std::uint32_t routeMask, const StereoMixBuffer* mixPlanes,
                                    std::size_t mixCount) noexcept {
  AudioMixerCore::mix({left, right}, frameCount,
                      {gainLinear, followProgramWeight, muteLevelStart, muteLevelEnd, routeMask},
                      mixPlanes, std::min(mixCount, engineMixCount));
}

void VorlanticAudioMixer::mixSource(const float* left, const float* right, std::size_t frameCount,
                                    float gainLinear, float followProgramWeight,
                                    float muteLevelStart, float muteLevelEnd, bool routesToMaster,
                                    bool routesToBusA, bool routesToBusB, float* masterLeft,
                                    float* masterRight, float* busALeft, float* busARight,
                                    float* busBLeft, float* busBRight) noexcept {
  const std::uint32_t routeMask =
      (routesToMaster ? 1u : 0u) | (routesToBusA ? 2u : 0u) | (routesToBusB ? 4u : 0u);
  AudioMixerCore::mix({left, right}, frameCount,
                      {gainLinear, followProgramWeight, muteLevelStart, muteLevelEnd, routeMask},
                      {masterLeft, masterRight}, {busALeft, busARight}, {busBLeft, busBRight});
}

void VorlanticAudioMixer::sendSource(const float* left, const float* right, std::size_t frameCount,
                                     float gainLinear, float* outputLeft,
                                     float* outputRight) noexcept {
  AudioMixerCore::send({left, right}, frameCount, gainLinear, {outputLeft, outputRight});
}

int VorlanticAudioMixer::normalizePlanarFloat32(const void* data, std::size_t dataByteCount,
                                                std::size_t channelCount, std::uint64_t frameCount,
                                                std::size_t channelStrideBytes,
                                                std::size_t firstChannelOneBased,
                                                bool duplicateFirstChannel, float* left,
                                                float* right) noexcept {
  return static_cast<int>(audio::normalizePlanarFloat32(
      data, dataByteCount, channelCount, frameCount, channelStrideBytes, firstChannelOneBased,
      duplicateFirstChannel, {left, right}));
}

}  // namespace vorlantic::audio
