#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/coding/enum_strings.h"

namespace vorlantic {

// The closed palette that hotkeys, inputs, buses and colour tabs are painted with.
// A colour is stored by its name, never by its value, so that clients paint the same
// name their own way.
enum class ControlColor {
  red,
  rose,
  pink,
  fuchsia,
  purple,
  indigo,
  navy,
  blue,
  sky,
  cyan,
  teal,
  emerald,
  green,
  olive,
  amber,
  orange,
  brown,
  grey,
  slate,
};

template <>
struct EnumStrings<ControlColor> {
  static constexpr std::pair<ControlColor, std::string_view> values[] = {
      {ControlColor::red, "red"},       {ControlColor::rose, "rose"},
      {ControlColor::pink, "pink"},     {ControlColor::fuchsia, "fuchsia"},
      {ControlColor::purple, "purple"}, {ControlColor::indigo, "indigo"},
      {ControlColor::navy, "navy"},     {ControlColor::blue, "blue"},
      {ControlColor::sky, "sky"},       {ControlColor::cyan, "cyan"},
      {ControlColor::teal, "teal"},     {ControlColor::emerald, "emerald"},
      {ControlColor::green, "green"},   {ControlColor::olive, "olive"},
      {ControlColor::amber, "amber"},   {ControlColor::orange, "orange"},
      {ControlColor::brown, "brown"},   {ControlColor::grey, "grey"},
      {ControlColor::slate, "slate"},
  };
};

// Every colour, red first and slate last: the order pickers show them in.
inline constexpr std::array<ControlColor, 19> allControlColors = {
    ControlColor::red,    ControlColor::rose,   ControlColor::pink,  ControlColor::fuchsia,
    ControlColor::purple, ControlColor::indigo, ControlColor::navy,  ControlColor::blue,
    ControlColor::sky,    ControlColor::cyan,   ControlColor::teal,  ControlColor::emerald,
    ControlColor::green,  ControlColor::olive,  ControlColor::amber, ControlColor::orange,
    ControlColor::brown,  ControlColor::grey,   ControlColor::slate,
};

// The name as stored ("red"); only the exact names give a colour back.
std::string_view rawValue(ControlColor color);
std::optional<ControlColor> controlColorFromRawValue(std::string_view rawValue);

// The operator-facing name ("Red").
std::string_view label(ControlColor color);
// "#" and six upper-case hexadecimal digits ("#DC2626").
std::string_view hex(ControlColor color);

// Red, green and blue of a colour text, each in 0 to 1.
struct ControlColorComponents {
  double red = 0;
  double green = 0;
  double blue = 0;
  bool operator==(const ControlColorComponents&) const = default;
};

// The components of "#RRGGBB" (any number of "#" at either end); absent when the text
// is not six hexadecimal digits.
std::optional<ControlColorComponents> controlColorComponents(std::string_view text);

// `color` weighted by `amount` over `base` (0 gives the base, 1 the colour), as
// "#RRGGBB"; an unreadable colour or base gives the colour text unchanged.
std::string controlColorMix(std::string_view color, std::string_view base, double amount);

}  // namespace vorlantic
