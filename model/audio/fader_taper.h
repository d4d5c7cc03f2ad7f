#pragma once

#include <array>

#include "model/audio/input_audio_gain.h"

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
      {InputAudioGain::minimumDecibels, 0.00},
      {-40, 0.12},
      {-18, 0.30},
      {0, 0.75},
      {6, 0.90},
      {InputAudioGain::maximumDecibels, 1.00},
  }};

  // Below the range of a gain, and anything not finite, is the bottom; above it the top.
  static double position(double decibels);
  // Below 0, and anything not finite, is the range's minimum; above 1 its maximum.
  static double decibels(double position);
};

}  // namespace vorlantic
