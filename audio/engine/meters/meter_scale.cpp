#include "audio/engine/meters/meter_scale.h"

#include <cmath>

namespace vorlantic {

namespace {
struct Breakpoint {
  double decibels;
  double position;
};
constexpr Breakpoint breakpoints[] = {{-60, 0.00}, {-40, 0.16}, {-30, 0.33},
                                      {-20, 0.46}, {-10, 0.69}, {0, 1.00}};
}  // namespace

double MeterScale::position(double forDecibels) {
  if (!std::isfinite(forDecibels) || forDecibels <= -60) return 0;
  if (forDecibels > 0) return 1;
  for (std::size_t i = 1; i < std::size(breakpoints); ++i) {
    const Breakpoint& upper = breakpoints[i];
    if (upper.decibels < forDecibels) continue;
    const Breakpoint& lower = breakpoints[i - 1];
    return lower.position + (forDecibels - lower.decibels) / (upper.decibels - lower.decibels) *
                                (upper.position - lower.position);
  }
  return 1;
}

std::array<MeterScale::ColorStop, 5> MeterScale::colorStops() {
  const double yellow = position(-18);
  return {{{"#1EE497", 0},
           {"#1EE497", yellow},
           {"#FDCB37", yellow},
           {"#F7824D", position(-10)},
           {"#F56E51", 1}}};
}

}  // namespace vorlantic
