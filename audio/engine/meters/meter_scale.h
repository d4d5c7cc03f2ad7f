#pragma once

// The one decibel scale of every level meter, and the colour stops of the meter gradient:
// the mixer's bars and the statistics card's meters draw with both.

#include <array>
#include <string_view>

namespace vorlantic {

struct MeterScale {
  MeterScale() = delete;

  struct ColorStop {
    std::string_view hex;  // "#RRGGBB"
    double location = 0;   // 0 at the quiet end, 1 at full scale
    bool operator==(const ColorStop&) const = default;
  };

  // 0 at or below -60 dBFS and for a level that is not finite, 1 above 0 dBFS, linear
  // between the breakpoints in between.
  static double position(double forDecibels);
  // Green up to -18 dBFS, then yellow through orange (-10 dBFS) to red at the top.
  static std::array<ColorStop, 5> colorStops();
};

}  // namespace vorlantic
