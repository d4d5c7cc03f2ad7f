#pragma once

// The eyedropper's white balance: the gains that make a picked colour neutral.

#include <optional>

#include "model/picture/input_white_balance.h"
#include "video/picture/color_rgb.h"

namespace vorlantic::InputWhiteBalanceEstimator {

// None when a component is not within 0…1, decodes to no light, or the gains would lie
// outside what a white balance allows (the picked area carries too strong a cast).
std::optional<InputWhiteBalance> gains(const InputColorTransform::RGB& neutralizing);

}  // namespace vorlantic::InputWhiteBalanceEstimator
