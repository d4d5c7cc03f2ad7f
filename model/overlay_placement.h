#pragma once

// Two per-input records: the input's place among the overlays over Program, and how
// long its picture and sound are held back to line up with the other sources.

#include <cstdint>
#include <optional>

#include "model/coding/coding.h"
#include "model/overlay_priority.h"

namespace vorlantic {

struct InputOverlayPlacement {
  OverlayPriority priority;
  bool isOnAir = false;
  // true: lent by the quick-overlay control to an input without a placement of its
  // own, and removed when it is given back. Absent and false both mean owned.
  std::optional<bool> isLent;

  bool operator==(const InputOverlayPlacement&) const = default;
};

struct InputSynchronizationDelay {
  std::int64_t milliseconds = 0;

  bool operator==(const InputSynchronizationDelay&) const = default;
};

VORLANTIC_CODABLE(InputOverlayPlacement);
VORLANTIC_CODABLE(InputSynchronizationDelay);

}  // namespace vorlantic
