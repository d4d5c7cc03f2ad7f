#include "model/overlay_colour.h"

#include <fmt/format.h>

namespace vorlantic {

namespace {

// The length of the UTF-8 sequence at the start of `text` when it is white space or a
// line break in Unicode's sense (space separators, U+0009 to U+000D, U+0085, U+2028,
// U+2029), else 0.
std::size_t leadingSpace(std::string_view text) {
  static constexpr std::string_view spaces[] = {
      "\t",           "\n",           "\v",
      "\f",           "\r",           " ",
      "\xC2\x85",      // U+0085
      "\xC2\xA0",      // U+00A0
      "\xE1\x9A\x80",  // U+1680
      "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
      "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89",
      "\xE2\x80\x8A",                                  // U+2000 to U+200A
      "\xE2\x80\xA8", "\xE2\x80\xA9",                  // U+2028, U+2029
      "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",  // U+202F, U+205F, U+3000
  };
  for (std::string_view space : spaces)
    if (text.starts_with(space)) return space.size();
  return 0;
}

std::size_t trailingSpace(std::string_view text) {
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    const std::string_view tail = text.substr(text.size() - length);
    if (leadingSpace(tail) == length) return length;
  }
  return 0;
}

std::string_view trimmedSpace(std::string_view text) {
  while (const std::size_t n = leadingSpace(text)) text.remove_prefix(n);
  while (const std::size_t n = trailingSpace(text)) text.remove_suffix(n);
  return text;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<OverlayColour> OverlayColour::fromHex(std::string_view text) {
  text = trimmedSpace(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  while (!text.empty() && text.back() == '#') text.remove_suffix(1);
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  std::uint8_t channels[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexDigit(text[i]);
    const int low = hexDigit(text[i + 1]);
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
