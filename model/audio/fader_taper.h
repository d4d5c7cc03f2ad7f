#pragma once

#include <array>

namespace vorlantic {

// The travel of a gain fader (0 bottom, 1 top) against decibels: long and fine around
// unity, short and coarse near silence. Both directions are the same piecewise-linear
// interpolation over one table, so they are inverse within its range.
struct AudioFaderTaper {
  struct Point {
    double decibels;
    double position;
  };

  static constexpr std::array<Point, 6> points = {{
      {-60, 0.00},
      {-40, 0.12},
      {-18, 0.30},
      {0, 0.75},
      {6, 0.90},
      {12, 1.00},
  }};

  // Below -60 dB, and anything not finite, is the bottom; above +12 dB the top.
  static double position(double decibels);
  // Below 0, and anything not finite, is -60 dB; above 1 it is +12 dB.
  static double decibels(double position);
};

}  // namespace vorlantic
