#pragma once

#include <array>
#include <cstdint>

#include "audio/builtin/parameters.h"

namespace vorlantic::audio::builtin::detail {

// One second-order section, normalised so that a0 is 1.
struct BiquadCoefficients {
  double b0 = 1;
  double b1 = 0;
  double b2 = 0;
  double a1 = 0;
  double a2 = 0;

  bool operator==(const BiquadCoefficients&) const = default;
};

// A band as a cascade of up to four sections; the ones past sectionCount pass through.
struct BandDesign {
  std::array<BiquadCoefficients, 4> sections{};
  int sectionCount = 0;

  bool operator==(const BandDesign&) const = default;
};

// Bell and shelves are single cookbook sections; high- and low-pass are Butterworth
// cascades of 12, 24, 36 or 48 dB per octave and ignore gain and q.
BandDesign designBand(VorlanticEQBandType type, std::int32_t slopeDecibelsPerOctave,
                      double frequency, double gainDecibels, double q, double sampleRate);

}  // namespace vorlantic::audio::builtin::detail
