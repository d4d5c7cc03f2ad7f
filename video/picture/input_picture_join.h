#pragma once

// The one record a renderer takes for an input's picture: its colour adjustment with
// its separately stored key and effects joined into the adjustment's two slots.

#include <optional>

#include "model/picture/input_chroma_key.h"
#include "model/picture/input_color_adjustment.h"
#include "model/picture/input_video_effects.h"

namespace vorlantic::InputPictureJoin {

// A key counts only when enabled, effects only when one is on. With neither, the
// adjustment comes back exactly as passed; otherwise both slots of the adjustment (or of
// the neutral one) are overwritten. Neither validated nor tested for neutrality.
std::optional<InputColorAdjustment> join(const std::optional<InputColorAdjustment>& colorAdjustment,
                                         const std::optional<InputChromaKey>& chromaKey,
                                         const std::optional<InputVideoEffects>& videoEffects);

}  // namespace vorlantic::InputPictureJoin
