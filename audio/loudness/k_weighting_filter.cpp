#include "audio/loudness/k_weighting_filter.h"

#include <cmath>

namespace vorlantic::audio {

namespace {

// pi times the corner frequency of each section.
constexpr double kShelfCorner = 5284.078578647628;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfHighGain = 1.5848647011308556;
constexpr double kShelfBandGain = 1.2587209302325617;
constexpr double kHighPassCorner = 119.8061151453059;
constexpr double kHighPassQ = 0.5003270373238773;

}  // namespace

KWeightingFilter::KWeightingFilter(double sampleRate) {
  {
    const double k = std::tan(kShelfCorner / sampleRate);
    const double a0 = 1 + k / kShelfQ + k * k;
    shelf.b0 = (kShelfHighGain + kShelfBandGain * k / kShelfQ + k * k) / a0;
    shelf.b1 = 2 * (k * k - kShelfHighGain) / a0;
    shelf.b2 = (kShelfHighGain - kShelfBandGain * k / kShelfQ + k * k) / a0;
    shelf.a1 = 2 * (k * k - 1) / a0;
    shelf.a2 = (1 - k / kShelfQ + k * k) / a0;
  }
  {
    const double k = std::tan(kHighPassCorner / sampleRate);
    const double a0 = 1 + k / kHighPassQ + k * k;
    highPass.b0 = 1;
    highPass.b1 = -2;
    highPass.b2 = 1;
    highPass.a1 = 2 * (k * k - 1) / a0;
    highPass.a2 = (1 - k / kHighPassQ + k * k) / a0;
  }
}

}  // namespace vorlantic::audio
