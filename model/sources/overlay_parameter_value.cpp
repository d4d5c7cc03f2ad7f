#include "model/sources/overlay_parameter_value.h"

#include <cmath>

#include "model/text/text_trimming.h"

namespace vorlantic {

OverlayParameterValue OverlayParameterValue::text(std::string value) {
  return {Text{std::move(value)}};
}
OverlayParameterValue OverlayParameterValue::number(double value) { return {Number{value}}; }
OverlayParameterValue OverlayParameterValue::color(std::string value) {
  return {Color{std::move(value)}};
}
OverlayParameterValue OverlayParameterValue::boolean(bool value) { return {Boolean{value}}; }
OverlayParameterValue OverlayParameterValue::image(std::optional<std::string> path) {
  return {Image{std::move(path)}};
}

bool OverlayParameterValue::isValid() const {
  if (const auto* number = std::get_if<Number>(&value)) return std::isfinite(number->value);
  if (const auto* color = std::get_if<Color>(&value))
    return !trimmingWhitespaceAndNewlines(color->value).empty();
  return true;
}

OverlayParameterValue Coding<OverlayParameterValue>::decode(const Decoder& d) {
  using Kind = OverlayParameterValue::Kind;
  const auto c = d.keyed();
  switch (c.require<Kind>("kind")) {
    case Kind::text:
      return OverlayParameterValue::text(c.require<std::string>("value"));
    case Kind::number:
      return OverlayParameterValue::number(c.require<double>("value"));
    case Kind::color:
      return OverlayParameterValue::color(c.require<std::string>("value"));
    case Kind::boolean:
      return OverlayParameterValue::boolean(c.require<bool>("value"));
    case Kind::image:
      return OverlayParameterValue::image(c.optional<std::string>("value"));
  }
  c.corrupted("kind", "Unknown overlay parameter kind.");
}

void Coding<OverlayParameterValue>::encode(Encoder& e, const OverlayParameterValue& parameter) {
  using V = OverlayParameterValue;
  auto c = e.keyed();
  c.put("kind", parameter.kind());
  std::visit(
      [&c](const auto& payload) {
        using Case = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Case, V::Image>)
          c.put("value", payload.path);
        else
          c.put("value", payload.value);
      },
      parameter.value);
}

}  // namespace vorlantic
