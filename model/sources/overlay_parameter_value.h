#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "model/coding/coding.h"

namespace vorlantic {

// The value of one overlay parameter: what the operator set, a definition's default, a
// binding's fallback, or what automation and control requests set.
struct OverlayParameterValue {
  struct Text {
    std::string value;
    bool operator==(const Text&) const = default;
  };
  struct Number {
    double value = 0;
    bool operator==(const Number&) const = default;
  };
  struct Color {
    std::string value;  // colour text, read by OverlayColour where it is used
    bool operator==(const Color&) const = default;
  };
  struct Boolean {
    bool value = false;
    bool operator==(const Boolean&) const = default;
  };
  // An image file, or a folder of images for a parameter that takes one.
  struct Image {
    std::optional<std::string> path;
    bool operator==(const Image&) const = default;
  };

  // The stored "kind" of each case.
  enum class Kind { text, number, color, boolean, image };

  std::variant<Text, Number, Color, Boolean, Image> value;

  static OverlayParameterValue text(std::string value);
  static OverlayParameterValue number(double value);
  static OverlayParameterValue color(std::string value);
  static OverlayParameterValue boolean(bool value);
  static OverlayParameterValue image(std::optional<std::string> path);

  Kind kind() const { return static_cast<Kind>(value.index()); }

  // A number must be finite and a colour not blank; every other value is valid.
  bool isValid() const;

  bool operator==(const OverlayParameterValue&) const = default;
};

template <>
struct EnumStrings<OverlayParameterValue::Kind> {
  using Kind = OverlayParameterValue::Kind;
  static constexpr std::pair<Kind, std::string_view> values[] = {
      {Kind::text, "text"},       {Kind::number, "number"}, {Kind::color, "color"},
      {Kind::boolean, "boolean"}, {Kind::image, "image"},
  };
};

VORLANTIC_CODABLE(OverlayParameterValue);

}  // namespace vorlantic
