#pragma once

#include <array>
#include <cstdint>

namespace vorlantic::audio {

// The filter shape of one EQ band. The numbers cross from the stored settings; a number
// outside these five designs no filter, so the band passes its input unchanged.
enum class VorlanticEQBandType : std::int32_t {
  bell = 0,
  lowShelf = 1,
  highShelf = 2,
  highPass = 3,
  lowPass = 4,
};

struct VorlanticEQBandParameters {
  bool isOn = false;
  VorlanticEQBandType type = VorlanticEQBandType::bell;
  double frequency = 1000;
  double gainDecibels = 0;
  double q = 0.707;
  std::int32_t slopeDecibelsPerOctave = 24;

  bool operator==(const VorlanticEQBandParameters&) const = default;
};

struct VorlanticEQParameters {
  bool isOn = false;
  // Slots in order: high-pass, low shelf (or bell), bell, high shelf (or bell), low-pass.
  std::array<VorlanticEQBandParameters, 5> bands{};

  bool operator==(const VorlanticEQParameters&) const = default;
};

struct VorlanticCompressorParameters {
  bool isOn = false;
  double thresholdDecibels = -18;
  double ratio = 3;
  double attackMilliseconds = 10;
  double releaseMilliseconds = 150;
  double makeUpDecibels = 0;

  bool operator==(const VorlanticCompressorParameters&) const = default;
};

struct VorlanticLimiterParameters {
  bool isOn = false;
  double inputGainDecibels = 0;
  double ceilingDecibels = -1;
  double releaseMilliseconds = 50;

  bool operator==(const VorlanticLimiterParameters&) const = default;
};

// One strip's built-in effects as the processor consumes them: a plain value, copied whole.
struct VorlanticBuiltInEffectsParameters {
  VorlanticEQParameters eq;
  VorlanticCompressorParameters compressor;
  VorlanticLimiterParameters limiter;

  bool operator==(const VorlanticBuiltInEffectsParameters&) const = default;
};

// The record of an untouched strip: everything off, each band slot at its own shape.
const VorlanticBuiltInEffectsParameters& VorlanticBuiltInEffectsNeutralParameters();

namespace builtin {

// The record brought into the legal ranges at a sample rate: non-finite values take their
// defaults, then every value is clamped and each band slot gets its permitted shape.
VorlanticBuiltInEffectsParameters sanitized(const VorlanticBuiltInEffectsParameters& parameters,
                                            double sampleRate);

}  // namespace builtin

}  // namespace vorlantic::audio
