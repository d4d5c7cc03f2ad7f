#include "video/picture/input_white_balance_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "video/picture/input_color_transform.h"

namespace vorlantic {
namespace {

using InputColorTransform::RGB;

TEST(InputWhiteBalanceEstimator, AGreyPickNeedsNoCorrection) {
  for (double grey : {0.05, 0.5, 1.0}) {
    const auto gains = InputWhiteBalanceEstimator::gains({grey, grey, grey});
    ASSERT_TRUE(gains);
    EXPECT_DOUBLE_EQ(gains->red, 1);
    EXPECT_DOUBLE_EQ(gains->green, 1);
    EXPECT_DOUBLE_EQ(gains->blue, 1);
  }
}

TEST(InputWhiteBalanceEstimator, TheGainsMakeThePickedColourNeutral) {
  const RGB pick{0.62, 0.55, 0.48};
  const auto gains = InputWhiteBalanceEstimator::gains(pick);
  ASSERT_TRUE(gains);
  const double r = gains->red * InputColorTransform::decode(pick.red);
  const double g = gains->green * InputColorTransform::decode(pick.green);
  const double b = gains->blue * InputColorTransform::decode(pick.blue);
  EXPECT_NEAR(r, g, 1e-15);
  EXPECT_NEAR(g, b, 1e-15);
  EXPECT_GT(gains->blue, 1);
  EXPECT_LT(gains->red, 1);
}

TEST(InputWhiteBalanceEstimator, Refusals) {
  const std::vector<RGB> refused = {
      {NAN, 0.5, 0.5}, {0.5, INFINITY, 0.5}, {-0.01, 0.5, 0.5}, {0.5, 0.5, 1.01}, {0, 0.5, 0.5},
      {0.5, 0, 0.5},   {0.5, 0.5, 0},        {0.9, 0.1, 0.1},  // a cast too strong
  };
  for (const RGB& pick : refused) {
    SCOPED_TRACE(std::to_string(pick.red) + " " + std::to_string(pick.green) + " " +
                 std::to_string(pick.blue));
    EXPECT_EQ(InputWhiteBalanceEstimator::gains(pick), std::nullopt);
  }
}

}  // namespace
}  // namespace vorlantic
