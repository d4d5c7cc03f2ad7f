#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "model/coding/coding.h"

namespace vorlantic {

// The font an operator chose for one text parameter of an overlay.
struct OverlayTextFont {
  std::string family;  // as the font manager lists it
  // The PostScript name of one installed face; absent keeps the page's own weights and
  // styles within the family.
  std::optional<std::string> face;

  // A family without a face.
  OverlayTextFont(const char* family) : family(family) {}  // NOLINT: a text makes a font
  // The face is trimmed of spaces and tabs; an empty face is none. The family is kept as
  // given.
  OverlayTextFont(std::string family, std::optional<std::string> face);

  bool operator==(const OverlayTextFont&) const = default;
};

VORLANTIC_CODABLE(OverlayTextFont);

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::OverlayTextFont> {
  std::size_t operator()(const vorlantic::OverlayTextFont& font) const noexcept;
};
