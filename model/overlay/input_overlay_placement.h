#pragma once

// An input's place among the overlays over Program.

#include <optional>

#include "model/coding/coding.h"
#include "model/overlay/overlay_priority.h"

namespace vorlantic {

struct InputOverlayPlacement {
  OverlayPriority priority;
  bool isOnAir = false;
  // true: lent by the quick-overlay control to an input without a placement of its
  // own, and removed when it is given back. Absent and false both mean owned.
  std::optional<bool> isLent;

  bool operator==(const InputOverlayPlacement&) const = default;
};

VORLANTIC_CODABLE(InputOverlayPlacement);

}  // namespace vorlantic
