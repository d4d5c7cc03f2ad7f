#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace vorlantic {

// The raw values of an enumeration without values, declared once per enumeration:
//
//   template <> struct EnumStrings<FrameRate> {
//     static constexpr std::pair<FrameRate, std::string_view> values[] = {...};
//   };
//
// The coding layer stores such an enumeration as its raw string.
template <class E>
struct EnumStrings;

template <class E>
concept StringEnum = requires { EnumStrings<E>::values; };

template <StringEnum E>
constexpr std::string_view toString(E value) {
  for (const auto& [candidate, text] : EnumStrings<E>::values)
    if (candidate == value) return text;
  return {};
}

template <StringEnum E>
constexpr std::optional<E> fromString(std::string_view text) {
  for (const auto& [candidate, raw] : EnumStrings<E>::values)
    if (raw == text) return candidate;
  return std::nullopt;
}

}  // namespace vorlantic
