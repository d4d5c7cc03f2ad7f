#include "model/picture/input_white_balance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace picture_input_white_balance_test {
namespace {

using Json = nlohmann::json;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(PictureInputWhiteBalance, GainsAreRequiredAndAlwaysWritten) {
  const InputWhiteBalance balance{2, 1, 0.5};
  EXPECT_EQ(testsupport::encoded(balance), Json::parse(R"({"red":2,"green":1,"blue":0.5})"));
  EXPECT_EQ(testsupport::roundTripped(balance), balance);
  for (const char* missing : {"red", "green", "blue"}) {
    Json json = {{"red", 1}, {"green", 1}, {"blue", 1}};
    json.erase(missing);
    const auto failure = testsupport::decodingFailure<InputWhiteBalance>(json);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->key(), missing);
  }
}

TEST(PictureInputWhiteBalance, EachGainIsAQuarterToFour) {
  struct Case {
    InputWhiteBalance balance;
    bool valid;
  };
  const Case cases[] = {
      {{1, 1, 1}, true},       {{0.25, 4, 1}, true},       {{0.2499, 1, 1}, false},
      {{1, 0.2499, 1}, false}, {{1, 1, 0.2499}, false},    {{1, 4.0001, 1}, false},
      {{kNaN, 1, 1}, false},   {{1, kInfinity, 1}, false}, {{0, 1, 1}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.balance.isValid(), c.valid)
        << c.balance.red << ", " << c.balance.green << ", " << c.balance.blue;
}

TEST(PictureInputWhiteBalance, TemperatureAndTint) {
  EXPECT_DOUBLE_EQ(InputWhiteBalance({2, 1, 0.5}).temperature(), 100);
  EXPECT_DOUBLE_EQ(InputWhiteBalance({2, 1, 0.5}).tint(), 0);
  EXPECT_DOUBLE_EQ(InputWhiteBalance({1, 0.5, 1}).temperature(), 0);
  EXPECT_DOUBLE_EQ(InputWhiteBalance({1, 0.5, 1}).tint(), 100);
  EXPECT_DOUBLE_EQ(InputWhiteBalance({0.25, 1, 4}).temperature(), -200);
}

TEST(PictureInputWhiteBalance, SettingTintKeepsTemperatureAndLevel) {
  const InputWhiteBalance tinted = InputWhiteBalance{}.settingTint(50);
  EXPECT_DOUBLE_EQ(tinted.red, std::exp2(1.0 / 6));
  EXPECT_DOUBLE_EQ(tinted.green, std::exp2(-1.0 / 3));
  EXPECT_DOUBLE_EQ(tinted.blue, std::exp2(1.0 / 6));
  EXPECT_NEAR(tinted.tint(), 50, 1e-9);

  const InputWhiteBalance warm{1.5, 1.1, 0.8};
  const InputWhiteBalance changed = warm.settingTint(-30);
  EXPECT_NEAR(changed.tint(), -30, 1e-9);
  EXPECT_NEAR(changed.temperature(), warm.temperature(), 1e-9);
  EXPECT_NEAR(std::log2(changed.red) + std::log2(changed.green) + std::log2(changed.blue),
              std::log2(warm.red) + std::log2(warm.green) + std::log2(warm.blue), 1e-12);

  EXPECT_EQ(InputWhiteBalance{}.settingTint(250), InputWhiteBalance{}.settingTint(100));
  EXPECT_EQ(InputWhiteBalance{}.settingTint(-1000), InputWhiteBalance{}.settingTint(-100));
  EXPECT_EQ(warm.settingTint(kNaN), warm);
  EXPECT_EQ(warm.settingTint(-kInfinity), warm);
}

TEST(PictureInputWhiteBalance, SettingTintHoldsGainsWithinRange) {
  const InputWhiteBalance bright = InputWhiteBalance{4, 4, 4}.settingTint(100);
  EXPECT_EQ(bright.red, 4);
  EXPECT_EQ(bright.blue, 4);
  EXPECT_DOUBLE_EQ(bright.green, std::exp2(2 - 2.0 / 3));
  EXPECT_TRUE(bright.isValid());
  const InputWhiteBalance dark = InputWhiteBalance{0.25, 0.25, 0.25}.settingTint(100);
  EXPECT_EQ(dark.green, 0.25);
  EXPECT_TRUE(dark.isValid());
}

}  // namespace
}  // namespace picture_input_white_balance_test
}  // namespace vorlantic
