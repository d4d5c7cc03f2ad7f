#include "model/audio/fader_taper.h"

#include <cmath>

namespace vorlantic {

namespace {

using Point = AudioFaderTaper::Point;

double interpolate(double x, double Point::*from, double Point::*to) {
  const auto& points = AudioFaderTaper::points;
  if (!std::isfinite(x) || x <= points.front().*from) return points.front().*to;
  for (std::size_t k = 1; k < points.size(); ++k) {
    const Point& low = points[k - 1];
    const Point& high = points[k];
    if (high.*from >= x)
      return low.*to + (x - low.*from) / (high.*from - low.*from) * (high.*to - low.*to);
  }
  return points.back().*to;
}

}  // namespace

double AudioFaderTaper::position(double decibels) {
  return interpolate(decibels, &Point::decibels, &Point::position);
}

double AudioFaderTaper::decibels(double position) {
  return interpolate(position, &Point::position, &Point::decibels);
}

}  // namespace vorlantic
