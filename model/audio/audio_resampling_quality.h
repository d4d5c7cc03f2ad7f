#pragma once

#include <string_view>
#include <utility>

#include "model/coding/enum_strings.h"

namespace vorlantic {

// How source sound is converted to the show rate; the converter takes its position
// in this order (0, 1 or 2).
enum class AudioResamplingQuality { efficient, balancedLive, highQuality };

template <>
struct EnumStrings<AudioResamplingQuality> {
  static constexpr std::pair<AudioResamplingQuality, std::string_view> values[] = {
      {AudioResamplingQuality::efficient, "efficient"},
      {AudioResamplingQuality::balancedLive, "balancedLive"},
      {AudioResamplingQuality::highQuality, "highQuality"},
  };
};

}  // namespace vorlantic
