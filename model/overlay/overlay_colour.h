#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlantic {

// The one reader and writer of hex colour texts: overlay colour parameters, frame
// border colours, colours set through the control API and colours from data sources.
struct OverlayColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;  // 255 is opaque

  bool operator==(const OverlayColour&) const = default;

  // "RRGGBB" or "RRGGBBAA" in either case, with white space and any number of "#"
  // around it; anything else gives no colour.
  static std::optional<OverlayColour> fromHex(std::string_view text);

  // "#RRGGBB" in upper case, with "AA" after it only when the colour is not opaque.
  std::string hex() const;
};

}  // namespace vorlantic
