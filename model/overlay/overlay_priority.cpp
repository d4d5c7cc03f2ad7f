#include "model/overlay/overlay_priority.h"

namespace vorlantic {

OverlayPriority Coding<OverlayPriority>::decode(const Decoder& d) {
  return OverlayPriority{d.keyed().require<std::int64_t>("value")};
}

void Coding<OverlayPriority>::encode(Encoder& e, const OverlayPriority& priority) {
  e.keyed().put("value", priority.value);
}

}  // namespace vorlantic
