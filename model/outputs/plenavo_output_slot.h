#pragma once

// The six re-streaming outputs of a cloud switcher session's Plenavo server, and how it
// makes the two portrait ones.

#include <array>
#include <string_view>
#include <utility>

#include "model/coding/enum_strings.h"

namespace vorlantic {

// out1 to out4 are landscape, out5 and out6 portrait.
enum class PlenavoOutputSlot { out1, out2, out3, out4, out5, out6 };

template <>
struct EnumStrings<PlenavoOutputSlot> {
  static constexpr std::pair<PlenavoOutputSlot, std::string_view> values[] = {
      {PlenavoOutputSlot::out1, "out1"}, {PlenavoOutputSlot::out2, "out2"},
      {PlenavoOutputSlot::out3, "out3"}, {PlenavoOutputSlot::out4, "out4"},
      {PlenavoOutputSlot::out5, "out5"}, {PlenavoOutputSlot::out6, "out6"},
  };
};

inline constexpr std::array<PlenavoOutputSlot, 6> allPlenavoOutputSlots = {
    PlenavoOutputSlot::out1, PlenavoOutputSlot::out2, PlenavoOutputSlot::out3,
    PlenavoOutputSlot::out4, PlenavoOutputSlot::out5, PlenavoOutputSlot::out6};

constexpr bool isPortrait(PlenavoOutputSlot slot) {
  return slot == PlenavoOutputSlot::out5 || slot == PlenavoOutputSlot::out6;
}

// "Output 1" to "Output 4", "Portrait 1", "Portrait 2": the slot in journal lines.
constexpr std::string_view label(PlenavoOutputSlot slot) {
  switch (slot) {
    case PlenavoOutputSlot::out1:
      return "Output 1";
    case PlenavoOutputSlot::out2:
      return "Output 2";
    case PlenavoOutputSlot::out3:
      return "Output 3";
    case PlenavoOutputSlot::out4:
      return "Output 4";
    case PlenavoOutputSlot::out5:
      return "Portrait 1";
    case PlenavoOutputSlot::out6:
      return "Portrait 2";
  }
  return {};
}

// rotate is the default.
enum class PlenavoPortraitLayout { rotate, fit };

template <>
struct EnumStrings<PlenavoPortraitLayout> {
  static constexpr std::pair<PlenavoPortraitLayout, std::string_view> values[] = {
      {PlenavoPortraitLayout::rotate, "rotate"},
      {PlenavoPortraitLayout::fit, "fit"},
  };
};

}  // namespace vorlantic
