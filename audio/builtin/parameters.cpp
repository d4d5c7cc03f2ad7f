#include "audio/builtin/parameters.h"

#include <algorithm>
#include <cmath>

namespace vorlantic::audio {

namespace {

struct SlotDefault {
  VorlanticEQBandType type;
  double frequency;
};

constexpr std::array<SlotDefault, 5> kSlotDefaults{{
    {VorlanticEQBandType::highPass, 80},
    {VorlanticEQBandType::lowShelf, 200},
    {VorlanticEQBandType::bell, 1000},
    {VorlanticEQBandType::highShelf, 5000},
    {VorlanticEQBandType::lowPass, 18000},
}};

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

double limited(double value, double fallback, double lowest, double highest) {
  return std::clamp(finiteOr(value, fallback), lowest, highest);
}

VorlanticEQBandType slotType(std::size_t slot, VorlanticEQBandType given) {
  switch (slot) {
    case 0:
      return VorlanticEQBandType::highPass;
    case 1:
      return given == VorlanticEQBandType::lowShelf ? given : VorlanticEQBandType::bell;
    case 3:
      return given == VorlanticEQBandType::highShelf ? given : VorlanticEQBandType::bell;
    case 4:
      return VorlanticEQBandType::lowPass;
    default:
      return VorlanticEQBandType::bell;
  }
}

std::int32_t slopeStep(std::int32_t slope) {
  if (slope < 19) return 12;
  if (slope <= 30) return 24;
  if (slope <= 42) return 36;
  return 48;
}

}  // namespace

const VorlanticBuiltInEffectsParameters& VorlanticBuiltInEffectsNeutralParameters() {
  static const VorlanticBuiltInEffectsParameters neutral = [] {
    VorlanticBuiltInEffectsParameters p;
    for (std::size_t i = 0; i < kSlotDefaults.size(); ++i) {
      p.eq.bands[i] = {.isOn = false,
                       .type = kSlotDefaults[i].type,
                       .frequency = kSlotDefaults[i].frequency,
                       .gainDecibels = 0,
                       .q = 0.707,
                       .slopeDecibelsPerOctave = 24};
    }
    return p;
  }();
  return neutral;
}

namespace builtin {

VorlanticBuiltInEffectsParameters sanitized(const VorlanticBuiltInEffectsParameters& parameters,
                                            double sampleRate) {
  VorlanticBuiltInEffectsParameters out = parameters;
  // Below 20 Hz of headroom (absurdly low rates) the top limit wins, as in the band design.
  const double highestFrequency = std::min(0.45 * sampleRate, 20000.0);

  for (std::size_t i = 0; i < out.eq.bands.size(); ++i) {
    auto& band = out.eq.bands[i];
    band.type = slotType(i, band.type);
    const double frequency =
        finiteOr(band.frequency, std::min(kSlotDefaults[i].frequency, highestFrequency));
    band.frequency = std::min(std::max(frequency, 20.0), highestFrequency);
    band.gainDecibels = limited(band.gainDecibels, 0, -18, 18);
    const bool shelf =
        band.type == VorlanticEQBandType::lowShelf || band.type == VorlanticEQBandType::highShelf;
    band.q = limited(band.q, 0.707, 0.1, shelf ? 2.0 : 10.0);
    band.slopeDecibelsPerOctave = slopeStep(band.slopeDecibelsPerOctave);
  }

  auto& c = out.compressor;
  c.thresholdDecibels = limited(c.thresholdDecibels, -18, -60, 0);
  c.ratio = limited(c.ratio, 3, 1, 20);
  c.attackMilliseconds = limited(c.attackMilliseconds, 10, 0.1, 100);
  c.releaseMilliseconds = limited(c.releaseMilliseconds, 150, 10, 2000);
  c.makeUpDecibels = limited(c.makeUpDecibels, 0, 0, 24);

  auto& l = out.limiter;
  l.inputGainDecibels = limited(l.inputGainDecibels, 0, 0, 24);
  l.ceilingDecibels = limited(l.ceilingDecibels, -1, -12, 0);
  l.releaseMilliseconds = limited(l.releaseMilliseconds, 50, 1, 1000);
  return out;
}

}  // namespace builtin

}  // namespace vorlantic::audio
