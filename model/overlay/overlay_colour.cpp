#include "model/overlay/overlay_colour.h"

#include <fmt/format.h>

#include "model/text/text_trimming.h"

namespace vorlantic {

namespace {

int overlayHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<OverlayColour> OverlayColour::fromHex(std::string_view text) {
  text = trimmingWhitespaceAndNewlines(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  while (!text.empty() && text.back() == '#') text.remove_suffix(1);
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  std::uint8_t channels[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = overlayHexDigit(text[i]);
    const int low = overlayHexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    channels[i / 2] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return OverlayColour{channels[0], channels[1], channels[2], channels[3]};
}

std::string OverlayColour::hex() const {
  if (alpha == 255) return fmt::format("#{:02X}{:02X}{:02X}", red, green, blue);
  return fmt::format("#{:02X}{:02X}{:02X}{:02X}", red, green, blue, alpha);
}

}  // namespace vorlantic
