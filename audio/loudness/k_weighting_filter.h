#pragma once

namespace vorlantic::audio {

// One second-order section in direct form I; a0 is normalised to 1.
struct Biquad {
  double b0 = 1;
  double b1 = 0;
  double b2 = 0;
  double a1 = 0;
  double a2 = 0;
  double x1 = 0;
  double x2 = 0;
  double y1 = 0;
  double y2 = 0;

  double process(double x) noexcept {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// The loudness weighting of one channel: a high-shelf pre-filter, then a low high-pass.
struct KWeightingFilter {
  Biquad shelf;
  Biquad highPass;

  explicit KWeightingFilter(double sampleRate);

  double process(double x) noexcept { return highPass.process(shelf.process(x)); }
};

}  // namespace vorlantic::audio
