#pragma once

// The white balance of a colour adjustment: three channel gains, with the temperature
// and tint the operator's controls show.

#include <cstddef>
#include <functional>

#include "model/coding/coding.h"

namespace vorlantic {

struct InputWhiteBalance {
  double red = 1;
  double green = 1;
  double blue = 1;

  bool operator==(const InputWhiteBalance&) const = default;

  bool isValid() const;

  // 100 × half the log2 ratio of red to blue: positive when red exceeds blue.
  double temperature() const;
  // 100 × how far green's log2 gain sits below the mean of red and blue: positive
  // towards magenta.
  double tint() const;

  // The same temperature and overall level with the given tint (limited to −100…100),
  // each gain then held within 0.25 to 4; a non-finite tint changes nothing.
  InputWhiteBalance settingTint(double tint) const;
};

VORLANTIC_CODABLE(InputWhiteBalance);

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::InputWhiteBalance> {
  std::size_t operator()(const vorlantic::InputWhiteBalance& balance) const noexcept;
};
