#include "audio/builtin/eq_response.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "audio/builtin/band_design.h"

namespace vorlantic::audio {

double VorlanticEQResponseDecibels(const VorlanticEQParameters& eq, double sampleRate,
                                   double frequency) {
  // Written as negations so that NaN inputs also give 0 rather than poisoning a curve.
  if (!(frequency > 0) || !(sampleRate > 0) || !eq.isOn) return 0;

  VorlanticBuiltInEffectsParameters record = VorlanticBuiltInEffectsNeutralParameters();
  record.eq = eq;
  const auto legal = builtin::sanitized(record, sampleRate);

  const double w = 2 * std::numbers::pi * frequency / sampleRate;
  const std::complex<double> z = std::polar(1.0, -w);
  const std::complex<double> z2 = z * z;
  double decibels = 0;
  for (const auto& band : legal.eq.bands) {
    if (!band.isOn) continue;
    const auto design =
        builtin::detail::designBand(band.type, band.slopeDecibelsPerOctave, band.frequency,
                                    band.gainDecibels, band.q, sampleRate);
    for (int i = 0; i < design.sectionCount; ++i) {
      const auto& s = design.sections[static_cast<std::size_t>(i)];
      const double numerator = std::abs(s.b0 + s.b1 * z + s.b2 * z2);
      const double denominator = std::abs(1.0 + s.a1 * z + s.a2 * z2);
      decibels += 20 * std::log10(std::max(numerator, 1e-300) / std::max(denominator, 1e-300));
    }
  }
  return decibels;
}

}  // namespace vorlantic::audio
