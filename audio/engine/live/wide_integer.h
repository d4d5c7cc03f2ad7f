#pragma once

#include <cstdint>
#include <limits>

namespace vorlantic::wide {

// 128-bit arithmetic for products of times and rates that must not overflow on the way.
__extension__ typedef __int128 Wide;

// Division rounded towards minus infinity, for positions before host time 0.
inline Wide floorDivide(Wide numerator, Wide denominator) {
  Wide quotient = numerator / denominator;
  if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0))) --quotient;
  return quotient;
}

inline bool fitsInt64(Wide value) {
  return value >= std::numeric_limits<std::int64_t>::min() &&
         value <= std::numeric_limits<std::int64_t>::max();
}

}  // namespace vorlantic::wide
