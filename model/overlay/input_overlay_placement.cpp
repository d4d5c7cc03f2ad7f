#include "model/overlay/input_overlay_placement.h"

namespace vorlantic {

InputOverlayPlacement Coding<InputOverlayPlacement>::decode(const Decoder& d) {
  const auto c = d.keyed();
  InputOverlayPlacement placement;
  placement.priority = c.require<OverlayPriority>("priority");
  placement.isOnAir = c.require<bool>("isOnAir");
  placement.isLent = c.optional<bool>("isLent");
  return placement;
}

void Coding<InputOverlayPlacement>::encode(Encoder& e, const InputOverlayPlacement& placement) {
  auto c = e.keyed();
  c.put("priority", placement.priority);
  c.put("isOnAir", placement.isOnAir);
  c.put("isLent", placement.isLent);
}

}  // namespace vorlantic
