#pragma once

// The range test of the picture settings: inclusive, NaN and the infinities outside.
// Negative zero compares equal to 0, so it passes a range that starts at 0.

#include <cmath>

namespace vorlantic::picture {

inline bool inRange(double value, double low, double high) {
  return std::isfinite(value) && value >= low && value <= high;
}

}  // namespace vorlantic::picture
