#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "model/coding/enum_strings.h"

namespace vorlantic {

// How large the operator window draws the input cards.
enum class InputCardSize { small, medium, standard, large, extraLarge };

template <>
struct EnumStrings<InputCardSize> {
  static constexpr std::pair<InputCardSize, std::string_view> values[] = {
      {InputCardSize::small, "small"},           {InputCardSize::medium, "medium"},
      {InputCardSize::standard, "standard"},     {InputCardSize::large, "large"},
      {InputCardSize::extraLarge, "extraLarge"},
  };
};

// Smallest first.
inline constexpr std::array<InputCardSize, 5> allInputCardSizes = {
    InputCardSize::small, InputCardSize::medium, InputCardSize::standard, InputCardSize::large,
    InputCardSize::extraLarge};

}  // namespace vorlantic
