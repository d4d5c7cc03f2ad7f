#include "model/control/control_color.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vorlantic {

namespace {

struct ColorFacts {
  std::string_view label;
  std::string_view hex;
};

// In the order of the enumeration.
constexpr std::array<ColorFacts, 19> facts = {{
    {"Red", "#DC2626"},    {"Rose", "#BE123C"},   {"Pink", "#DB2777"},  {"Fuchsia", "#A21CAF"},
    {"Purple", "#7C3AED"}, {"Indigo", "#4338CA"}, {"Navy", "#1E3A8A"},  {"Blue", "#2563EB"},
    {"Sky", "#0369A1"},    {"Cyan", "#0E7490"},   {"Teal", "#0F766E"},  {"Emerald", "#047857"},
    {"Green", "#15803D"},  {"Olive", "#4D7C0F"},  {"Amber", "#A16207"}, {"Orange", "#C2410C"},
    {"Brown", "#92400E"},  {"Grey", "#52525B"},   {"Slate", "#475569"},
}};

const ColorFacts& factsOf(ControlColor color) { return facts.at(static_cast<std::size_t>(color)); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Base-16 parsing as the platform's integer parser does it: one optional sign, then
// at least one digit. A minus sign is only readable in front of zero, since the value
// is unsigned.
std::optional<std::uint32_t> parseHex(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = hexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  if (negative && value != 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Out-of-range amounts are left to us; the channel is kept within one byte so the text
// always stays "#RRGGBB".
int channelByte(double value) {
  const double scaled = std::round(value * 255.0);
  if (!(scaled >= 0)) return 0;
  if (scaled > 255) return 255;
  return static_cast<int>(scaled);
}

}  // namespace

std::string_view rawValue(ControlColor color) { return toString(color); }

std::optional<ControlColor> controlColorFromRawValue(std::string_view rawValue) {
  return fromString<ControlColor>(rawValue);
}

std::string_view label(ControlColor color) { return factsOf(color).label; }

std::string_view hex(ControlColor color) { return factsOf(color).hex; }

std::optional<ControlColorComponents> controlColorComponents(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  while (!text.empty() && text.back() == '#') text.remove_suffix(1);
  // Any character outside ASCII fails the parse below, so counting bytes is enough.
  if (text.size() != 6) return std::nullopt;
  const auto value = parseHex(text);
  if (!value) return std::nullopt;
  return ControlColorComponents{
      .red = static_cast<double>((*value >> 16) & 0xFF) / 255.0,
      .green = static_cast<double>((*value >> 8) & 0xFF) / 255.0,
      .blue = static_cast<double>(*value & 0xFF) / 255.0,
  };
}

std::string controlColorMix(std::string_view color, std::string_view base, double amount) {
  const auto top = controlColorComponents(color);
  if (!top) return std::string(color);
  const auto bottom = controlColorComponents(base);
  if (!bottom) return std::string(color);
  const auto blend = [amount](double a, double b) {
    return channelByte(amount * a + (1 - amount) * b);
  };
  return fmt::format("#{:02X}{:02X}{:02X}", blend(top->red, bottom->red),
                     blend(top->green, bottom->green), blend(top->blue, bottom->blue));
}

}  // namespace vorlantic
