#pragma once

// An input's chroma key: the colour keyed out, the width of the range around it, the
// softness of the edge and how much of the colour's spill is removed.

#include <cstddef>
#include <functional>

#include "model/coding/coding.h"

namespace vorlantic {

struct InputKeyColour {
  double red = 0;
  double green = 0;
  double blue = 0;

  bool operator==(const InputKeyColour&) const = default;
};

struct InputChromaKey {
  bool isEnabled = true;  // a disabled key keeps its values for the next time
  InputKeyColour keyColour;
  double tolerance = 0;
  double softness = 0;
  double spill = 0;

  bool operator==(const InputChromaKey&) const = default;

  // The switch is not looked at. A grey, white or black colour cannot be keyed.
  bool isValid() const;
};

VORLANTIC_CODABLE(InputKeyColour);
VORLANTIC_CODABLE(InputChromaKey);

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::InputKeyColour> {
  std::size_t operator()(const vorlantic::InputKeyColour& colour) const noexcept;
};
template <>
struct std::hash<vorlantic::InputChromaKey> {
  std::size_t operator()(const vorlantic::InputChromaKey& key) const noexcept;
};
