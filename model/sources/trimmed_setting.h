#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/text/text_trimming.h"

namespace vorlantic {

// A text setting as the rules read it: trimmed, and absent when only blanks remain.
inline std::optional<std::string_view> trimmedNonEmpty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trimmingWhitespaceAndNewlines(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace vorlantic
