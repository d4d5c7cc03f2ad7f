#pragma once

#include "model/coding/coding.h"

namespace vorlantic {

// The show-wide switch for the inputs' transform animations: while it is off every
// input shows its stored placement or its framing glide.
struct ShowAnimationSettings {
  bool areTransformAnimationsEnabled = true;  // on in a new show

  bool operator==(const ShowAnimationSettings&) const = default;
};

VORLANTIC_CODABLE(ShowAnimationSettings);

}  // namespace vorlantic
