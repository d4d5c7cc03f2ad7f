#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "model/coding/coding.h"

namespace vorlantic {

// The stacking priority of an overlay over Program, ordered by its value.
struct OverlayPriority {
  std::int64_t value = 0;

  auto operator<=>(const OverlayPriority&) const = default;
};

VORLANTIC_CODABLE(OverlayPriority);

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::OverlayPriority> {
  std::size_t operator()(const vorlantic::OverlayPriority& priority) const noexcept {
    return std::hash<std::int64_t>{}(priority.value);
  }
};
