#include "audio/engine/meters/meter_scale.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorlantic {
namespace meter_scale_test {
namespace {

TEST(MeterScaleTest, Positions) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    double decibels;
    double position;
  } rows[] = {
      {-inf, 0},    {std::numeric_limits<double>::quiet_NaN(), 0},
      {-120, 0},    {-60, 0},
      {-50, 0.08},  {-40, 0.16},
      {-30, 0.33},  {-20, 0.46},
      {-18, 0.506}, {-10, 0.69},
      {-6, 0.814},  {-3, 0.907},
      {0, 1},       {0.5, 1},
      {inf, 0},
  };
  for (const auto& row : rows)
    EXPECT_NEAR(MeterScale::position(row.decibels), row.position, 1e-9) << row.decibels;
}

TEST(MeterScaleTest, ColourStops) {
  const auto stops = MeterScale::colorStops();
  EXPECT_EQ(stops[0], (MeterScale::ColorStop{"#1EE497", 0}));
  EXPECT_EQ(stops[1].hex, "#1EE497");
  EXPECT_EQ(stops[2].hex, "#FDCB37");
  EXPECT_NEAR(stops[1].location, 0.506, 1e-9);
  EXPECT_EQ(stops[1].location, stops[2].location);
  EXPECT_EQ(stops[3], (MeterScale::ColorStop{"#F7824D", MeterScale::position(-10)}));
  EXPECT_EQ(stops[4], (MeterScale::ColorStop{"#F56E51", 1}));
}

}  // namespace
}  // namespace meter_scale_test
}  // namespace vorlantic
