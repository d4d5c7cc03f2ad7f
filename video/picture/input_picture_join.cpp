#include "video/picture/input_picture_join.h"

namespace vorlantic::InputPictureJoin {

std::optional<InputColorAdjustment> join(const std::optional<InputColorAdjustment>& colorAdjustment,
                                         const std::optional<InputChromaKey>& chromaKey,
                                         const std::optional<InputVideoEffects>& videoEffects) {
  std::optional<InputChromaKey> key;
  if (chromaKey && chromaKey->isEnabled) key = chromaKey;
  std::optional<InputVideoEffects> effects;
  if (videoEffects && !videoEffects->onKinds().empty()) effects = videoEffects;
  if (!key && !effects) return colorAdjustment;

  InputColorAdjustment joined = colorAdjustment.value_or(InputColorAdjustment::neutral());
  joined.chromaKey = std::move(key);
  joined.videoEffects = std::move(effects);
  return joined;
}

}  // namespace vorlantic::InputPictureJoin
