#pragma once

// Three-way colour grading: a tint and a luminance change for each tonal band, with
// the balance and blending that shape the band masks.

#include <cstddef>
#include <functional>

#include "model/coding/coding.h"

namespace vorlantic {

struct InputColorGradeBand {
  double hueDegrees = 0;  // not wrapped: 0 to 360 only
  double strength = 0;
  double luminance = 0;

  bool operator==(const InputColorGradeBand&) const = default;

  bool isValid() const;
  // No tint and no luminance change, whatever the hue.
  bool hasNoEffect() const { return strength == 0 && luminance == 0; }
};

struct InputColorGrading {
  InputColorGradeBand shadows;
  InputColorGradeBand midtones;
  InputColorGradeBand highlights;
  double balance = 0;
  double blending = 0.5;

  bool operator==(const InputColorGrading&) const = default;

  static const InputColorGrading& neutral();

  bool isValid() const;
  // Every band has no effect; hues, balance and blending are not looked at.
  bool hasNoEffect() const;
};

VORLANTIC_CODABLE(InputColorGradeBand);
VORLANTIC_CODABLE(InputColorGrading);

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::InputColorGradeBand> {
  std::size_t operator()(const vorlantic::InputColorGradeBand& band) const noexcept;
};
template <>
struct std::hash<vorlantic::InputColorGrading> {
  std::size_t operator()(const vorlantic::InputColorGrading& grading) const noexcept;
};
