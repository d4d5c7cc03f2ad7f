#pragma once

// The colour correction of one input or of Program, and the one record every renderer
// takes: the key and effects slots carry an input's separately stored key and effects
// while it is rendered, and are never stored with the adjustment.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "model/coding/coding.h"
#include "model/picture/color_grading.h"
#include "model/picture/input_chroma_key.h"
#include "model/picture/input_video_effects.h"
#include "model/picture/input_white_balance.h"

namespace vorlantic {

// A .cube look applied after correction and grading.
struct InputColorLook {
  std::string filePath;
  double strength = 0;  // 0 none, 1 all of it

  bool operator==(const InputColorLook&) const = default;

  // The path is not blank once spaces and tabs are trimmed (line breaks are kept).
  bool isValid() const;
};

struct InputColorAdjustment {
  InputWhiteBalance whiteBalance;
  double exposureStops = 0;
  double hueShiftDegrees = 0;
  double saturation = 1;
  double vibrance = 0;
  double shadowLevel = 0;
  double highlightLevel = 0;
  double brightness = 0;
  double contrast = 1;
  InputColorGrading grading;
  std::optional<InputColorLook> look;
  std::optional<InputChromaKey> chromaKey;        // never coded
  std::optional<InputVideoEffects> videoEffects;  // never coded

  bool operator==(const InputColorAdjustment&) const = default;

  static const InputColorAdjustment& neutral();

  // Changes nothing in a picture: a look counts even at strength 0, effects only when
  // one is on.
  bool isNeutral() const;
  // The correction and grading change nothing; look, key and effects are not looked at.
  bool isCorrectionNeutral() const;
  bool isValid() const;
};

VORLANTIC_CODABLE(InputColorLook);
VORLANTIC_CODABLE(InputColorAdjustment);

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::InputColorLook> {
  std::size_t operator()(const vorlantic::InputColorLook& look) const noexcept;
};
// Over all thirteen fields, the key and effects slots included.
template <>
struct std::hash<vorlantic::InputColorAdjustment> {
  std::size_t operator()(const vorlantic::InputColorAdjustment& adjustment) const noexcept;
};
