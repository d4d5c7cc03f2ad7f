#include "model/show/show_animation_settings.h"

namespace vorlantic {

ShowAnimationSettings Coding<ShowAnimationSettings>::decode(const Decoder& d) {
  return ShowAnimationSettings{d.keyed().require<bool>("areTransformAnimationsEnabled")};
}

void Coding<ShowAnimationSettings>::encode(Encoder& e, const ShowAnimationSettings& settings) {
  e.keyed().put("areTransformAnimationsEnabled", settings.areTransformAnimationsEnabled);
}

}  // namespace vorlantic
