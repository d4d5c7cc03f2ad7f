#include "model/audio/fader_taper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorlantic {
namespace audio_fader_taper_test {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(AudioFaderTaper, PositionOfAGain) {
  const std::pair<double, double> cases[] = {
      {-60, 0},    {-50, 0.06}, {-40, 0.12}, {-18, 0.30},   {-10, 0.5},
      {0, 0.75},   {6, 0.90},   {9, 0.95},   {12, 1},       {-61, 0},
      {-1e300, 0}, {13, 1},     {nan, 0},    {infinity, 0}, {-infinity, 0},
  };
  for (const auto& [decibels, position] : cases)
    EXPECT_NEAR(AudioFaderTaper::position(decibels), position, 1e-12) << decibels;
}

TEST(AudioFaderTaper, GainOfAPosition) {
  const std::pair<double, double> cases[] = {
      {0, -60},  {0.06, -50}, {0.12, -40}, {0.30, -18}, {0.5, -10}, {0.75, 0},
      {0.90, 6}, {1, 12},     {-0.1, -60}, {1.5, 12},   {nan, -60}, {infinity, -60},
  };
  for (const auto& [position, decibels] : cases)
    EXPECT_NEAR(AudioFaderTaper::decibels(position), decibels, 1e-9) << position;
}

TEST(AudioFaderTaper, DirectionsAreInverseWithinTheRange) {
  for (double decibels = -60; decibels <= 12; decibels += 0.25)
    EXPECT_NEAR(AudioFaderTaper::decibels(AudioFaderTaper::position(decibels)), decibels, 1e-9);
}

}  // namespace
}  // namespace audio_fader_taper_test
}  // namespace vorlantic
