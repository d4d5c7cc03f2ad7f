#include "video/picture/input_white_balance_estimator.h"

#include <cmath>

#include "video/picture/input_color_transform.h"

namespace vorlantic::InputWhiteBalanceEstimator {

std::optional<InputWhiteBalance> gains(const InputColorTransform::RGB& neutralizing) {
  const auto usable = [](double c) { return std::isfinite(c) && c >= 0 && c <= 1; };
  if (!usable(neutralizing.red) || !usable(neutralizing.green) || !usable(neutralizing.blue))
    return std::nullopt;
  const InputColorTransform::RGB linear{InputColorTransform::decode(neutralizing.red),
                                        InputColorTransform::decode(neutralizing.green),
                                        InputColorTransform::decode(neutralizing.blue)};
  if (!(linear.red > 0 && linear.green > 0 && linear.blue > 0)) return std::nullopt;
  const double y = InputColorTransform::luma(linear);
  const InputWhiteBalance balance{y / linear.red, y / linear.green, y / linear.blue};
  if (!balance.isValid()) return std::nullopt;
  return balance;
}

}  // namespace vorlantic::InputWhiteBalanceEstimator
