#pragma once

#include <compare>
#include <cstdint>

#include "model/coding/coding.h"

namespace vorlantic {

// The stacking priority of an overlay over Program, ordered by its value.
struct OverlayPriority {
  std::int64_t value = 0;

  auto operator<=>(const OverlayPriority&) const = default;
};

VORLANTIC_CODABLE(OverlayPriority);

}  // namespace vorlantic
