#pragma once

// How a picture sits on a drawable whose size differs from its own: fit shows the whole
// picture with black bars, fill covers the drawable and cuts the overflow, pixelAccurate
// shows one picture pixel per drawable pixel, centred.

#include <string_view>
#include <utility>

#include "model/coding/enum_strings.h"

namespace vorlantic {

enum class ExternalProgramScalingMode { fit, fill, pixelAccurate };

template <>
struct EnumStrings<ExternalProgramScalingMode> {
  static constexpr std::pair<ExternalProgramScalingMode, std::string_view> values[] = {
      {ExternalProgramScalingMode::fit, "fit"},
      {ExternalProgramScalingMode::fill, "fill"},
      {ExternalProgramScalingMode::pixelAccurate, "pixelAccurate"},
  };
};

}  // namespace vorlantic
