#pragma once

#include <string_view>
#include <utility>

#include "model/coding/enum_strings.h"

namespace vorlantic {

// The side panel of the operator window that is showing, if any.
enum class OperatorSidePanel { none, audioMixer, replay, data, media, notes };

template <>
struct EnumStrings<OperatorSidePanel> {
  static constexpr std::pair<OperatorSidePanel, std::string_view> values[] = {
      {OperatorSidePanel::none, "none"},     {OperatorSidePanel::audioMixer, "audioMixer"},
      {OperatorSidePanel::replay, "replay"}, {OperatorSidePanel::data, "data"},
      {OperatorSidePanel::media, "media"},   {OperatorSidePanel::notes, "notes"},
  };
};

}  // namespace vorlantic
