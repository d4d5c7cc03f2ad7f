#include "audio/builtin/band_design.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorlantic::audio::builtin::detail {

namespace {

BiquadCoefficients normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

int butterworthSections(std::int32_t slope) {
  if (slope < 19) return 1;
  if (slope < 31) return 2;
  if (slope < 43) return 3;
  return 4;
}

}  // namespace

BandDesign designBand(VorlanticEQBandType type, std::int32_t slopeDecibelsPerOctave,
                      double frequency, double gainDecibels, double q, double sampleRate) {
  BandDesign design;
  const double used = std::min(std::max(frequency, 20.0), std::min(0.45 * sampleRate, 20000.0));
  const double w = 2 * std::numbers::pi * used / sampleRate;
  const double cosW = std::cos(w);
  const double sinW = std::sin(w);

  switch (type) {
    case VorlanticEQBandType::bell:
    case VorlanticEQBandType::lowShelf:
    case VorlanticEQBandType::highShelf: {
      const double a = std::pow(10.0, gainDecibels / 40);
      const double alpha = sinW / (2 * q);
      const double rootA2Alpha = 2 * std::sqrt(a) * alpha;
      if (type == VorlanticEQBandType::bell) {
        design.sections[0] = normalised(1 + alpha * a, -2 * cosW, 1 - alpha * a, 1 + alpha / a,
                                        -2 * cosW, 1 - alpha / a);
      } else if (type == VorlanticEQBandType::lowShelf) {
        design.sections[0] = normalised(
            a * ((a + 1) - (a - 1) * cosW + rootA2Alpha), 2 * a * ((a - 1) - (a + 1) * cosW),
            a * ((a + 1) - (a - 1) * cosW - rootA2Alpha), (a + 1) + (a - 1) * cosW + rootA2Alpha,
            -2 * ((a - 1) + (a + 1) * cosW), (a + 1) + (a - 1) * cosW - rootA2Alpha);
      } else {
        design.sections[0] = normalised(
            a * ((a + 1) + (a - 1) * cosW + rootA2Alpha), -2 * a * ((a - 1) + (a + 1) * cosW),
            a * ((a + 1) + (a - 1) * cosW - rootA2Alpha), (a + 1) - (a - 1) * cosW + rootA2Alpha,
            2 * ((a - 1) - (a + 1) * cosW), (a + 1) - (a - 1) * cosW - rootA2Alpha);
      }
      design.sectionCount = 1;
      break;
    }
    case VorlanticEQBandType::highPass:
    case VorlanticEQBandType::lowPass: {
      const int sections = butterworthSections(slopeDecibelsPerOctave);
      const int poles = 2 * sections;
      const bool highPass = type == VorlanticEQBandType::highPass;
      for (int n = 0; n < sections; ++n) {
        const double alpha = sinW * std::cos((2 * n + 1) * std::numbers::pi / (2.0 * poles));
        const double b0 = highPass ? (1 + cosW) / 2 : (1 - cosW) / 2;
        const double b1 = highPass ? -(1 + cosW) : 1 - cosW;
        design.sections[static_cast<std::size_t>(n)] =
            normalised(b0, b1, b0, 1 + alpha, -2 * cosW, 1 - alpha);
      }
      design.sectionCount = sections;
      break;
    }
    default:
      break;
  }
  return design;
}

}  // namespace vorlantic::audio::builtin::detail
