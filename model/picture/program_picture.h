#pragma once

// Program's own look: a colour adjustment and video effects that the Program renderer
// applies to the switched picture, beneath the overlays.

#include <optional>

#include "model/coding/coding.h"
#include "model/picture/input_color_adjustment.h"
#include "model/picture/input_video_effects.h"

namespace vorlantic {

struct ShowProgramPicture {
  // Its key and effects slots are kept as given but never rendered: Program is not
  // keyed, and its effects are `videoEffects`.
  std::optional<InputColorAdjustment> colorAdjustment;
  std::optional<InputVideoEffects> videoEffects;

  bool operator==(const ShowProgramPicture&) const = default;

  static const ShowProgramPicture& none();

  bool isEmpty() const { return !colorAdjustment && !videoEffects; }
  bool isValid() const;

  // What the Program renderer applies; absent when Program is left as switched.
  std::optional<InputColorAdjustment> pictureAdjustment() const;
};

VORLANTIC_CODABLE(ShowProgramPicture);

}  // namespace vorlantic
