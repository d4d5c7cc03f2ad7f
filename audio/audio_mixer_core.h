#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlantic::audio {

// A source's stereo input: read-only left and right planes of equal length.
struct StereoSourceBuffer {
  const float* left = nullptr;
  const float* right = nullptr;
  bool operator==(const StereoSourceBuffer&) const = default;
};

// One writable stereo destination.
struct StereoMixBuffer {
  float* left = nullptr;
  float* right = nullptr;
  bool operator==(const StereoMixBuffer&) const = default;
};

// The per-block mix settings of one source.
struct SourceMixParameters {
  float gainLinear = 1.0f;
  float followProgramWeight = 1.0f;  // 1 for a source that does not follow Program
  float muteLevelStart = 1.0f;       // 1 audible, 0 muted
  float muteLevelEnd = 1.0f;
  std::uint32_t routeMask = 0;  // bit i adds the source into mix pair i (0 Master, 1 to 8 buses)
  bool operator==(const SourceMixParameters&) const = default;
};

enum class NormalizationStatus : int {
  normalized = 0,
  invalidLayout = 1,
  channelOutOfRange = 2,
};

// The per-block kernels of the mix. They run on real-time threads: no allocation, no
// lock, no exception, and they touch only the planes passed to them.
class AudioMixerCore {
 public:
  AudioMixerCore() = delete;

  // Every single contribution is limited to this range before it is added or written.
  static constexpr float contributionLimit = 64.0f;
  static constexpr std::size_t maximumMixCount = 32;

  static void clear(StereoMixBuffer pair, std::size_t frameCount) noexcept;
  // Replaces NaN and infinite samples by 0; returns how many it replaced (both planes).
  static std::size_t sanitize(StereoMixBuffer pair, std::size_t frameCount) noexcept;
  // Adds the source, scaled and ramped from the start to the end mute level, into every
  // routed entry of mixes; the planes are only added to.
  static void mix(StereoSourceBuffer source, std::size_t frameCount,
                  const SourceMixParameters& parameters, const StereoMixBuffer* mixes,
                  std::size_t mixCount) noexcept;
  // The same over Master, bus A and bus B (route bits 0, 1 and 2).
  static void mix(StereoSourceBuffer source, std::size_t frameCount,
                  const SourceMixParameters& parameters, StereoMixBuffer master,
                  StereoMixBuffer busA, StereoMixBuffer busB) noexcept;
  // Overwrites destination with source × gain; a non-finite gain writes silence.
  static void send(StereoSourceBuffer source, std::size_t frameCount, float gain,
                   StereoMixBuffer destination) noexcept;
};

// Copies one stereo pair out of a planar capture buffer: channelCount planes of 32-bit
// floats, plane c starting at byte c × channelStrideBytes (the stride need not be a
// multiple of four). Channels count from 1. The destination is untouched unless the result
// is normalized.
NormalizationStatus normalizePlanarFloat32(const void* data, std::size_t dataByteCount,
                                           std::size_t channelCount, std::uint64_t frameCount,
                                           std::size_t channelStrideBytes,
                                           std::size_t firstChannelOneBased,
                                           bool duplicateFirstChannel,
                                           StereoMixBuffer destination) noexcept;

// The engine's entry to the kernels, one static method per kernel.
class VorlanticAudioMixer {
 public:
  VorlanticAudioMixer() = delete;

  // The engine's mixes: Master and buses A to H.
  static constexpr std::size_t engineMixCount = 9;

  static void clear(float* left, float* right, std::size_t frameCount) noexcept;
  static std::size_t sanitize(float* left, float* right, std::size_t frameCount) noexcept;
  // Uses at most the first nine pairs of mixPlanes.
  static void mixSource(const float* left, const float* right, std::size_t frameCount,
                        float gainLinear, float followProgramWeight, float muteLevelStart,
                        float muteLevelEnd, std::uint32_t routeMask,
                        const StereoMixBuffer* mixPlanes, std::size_t mixCount) noexcept;
  static void mixSource(const float* left, const float* right, std::size_t frameCount,
                        float gainLinear, float followProgramWeight, float muteLevelStart,
                        float muteLevelEnd, bool routesToMaster, bool routesToBusA,
                        bool routesToBusB, float* masterLeft, float* masterRight, float* busALeft,
                        float* busARight, float* busBLeft, float* busBRight) noexcept;
  static void sendSource(const float* left, const float* right, std::size_t frameCount,
                         float gainLinear, float* outputLeft, float* outputRight) noexcept;
  // 0 normalized, 1 invalid layout, 2 channel out of range.
  static int normalizePlanarFloat32(const void* data, std::size_t dataByteCount,
                                    std::size_t channelCount, std::uint64_t frameCount,
                                    std::size_t channelStrideBytes,
                                    std::size_t firstChannelOneBased, bool duplicateFirstChannel,
                                    float* left, float* right) noexcept;
};

}  // namespace vorlantic::audio
