#include "model/picture/color_grading.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace picture_color_grading_test {
namespace {

using Json = nlohmann::json;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(PictureColorGrading, EmptyObjectIsNeutralAndNeutralWritesEveryKeyButZeroLuminance) {
  EXPECT_EQ(decodeJson<InputColorGrading>(Json::object()), InputColorGrading::neutral());
  EXPECT_EQ(&InputColorGrading::neutral(), &InputColorGrading::neutral());
  EXPECT_EQ(InputColorGrading::neutral().blending, 0.5);
  EXPECT_TRUE(InputColorGrading::neutral().isValid());
  const Json zero = {{"hueDegrees", 0}, {"strength", 0}};
  EXPECT_EQ(testsupport::encoded(InputColorGrading::neutral()), (Json{{"shadows", zero},
                                                                      {"midtones", zero},
                                                                      {"highlights", zero},
                                                                      {"balance", 0},
                                                                      {"blending", 0.5}}));
  // Null counts as missing.
  EXPECT_EQ(decodeJson<InputColorGrading>(
                Json::parse(R"({"shadows":null,"balance":null,"blending":null})")),
            InputColorGrading::neutral());
}

TEST(PictureColorGrading, MissingBandsAndLuminanceTakeTheirDefaults) {
  const auto grading = decodeJson<InputColorGrading>(
      Json::parse(R"({"shadows":{"hueDegrees":200,"strength":0.3}})"));
  InputColorGrading expected;
  expected.shadows = {200, 0.3, 0};
  EXPECT_EQ(grading, expected);
}

TEST(PictureColorGrading, BandNeedsHueAndStrength) {
  const auto withoutHue = testsupport::decodingFailure<InputColorGrading>(
      Json::parse(R"({"shadows":{"strength":0.3}})"));
  ASSERT_TRUE(withoutHue);
  EXPECT_EQ(withoutHue->kind(), DecodingError::Kind::keyNotFound);
  EXPECT_EQ(withoutHue->key(), "hueDegrees");
  const auto withoutStrength = testsupport::decodingFailure<InputColorGrading>(
      Json::parse(R"({"midtones":{"hueDegrees":10}})"));
  ASSERT_TRUE(withoutStrength);
  EXPECT_EQ(withoutStrength->key(), "strength");
  const auto wrongType =
      testsupport::decodingFailure<InputColorGrading>(Json::parse(R"({"blending":"wide"})"));
  ASSERT_TRUE(wrongType);
  EXPECT_EQ(wrongType->kind(), DecodingError::Kind::typeMismatch);
}

TEST(PictureColorGrading, LuminanceIsWrittenOnlyWhenNotZeroAndValuesAreNotClamped) {
  InputColorGrading grading;
  grading.highlights = {30, 0.5, -0.25};
  grading.balance = 7;  // out of range, kept as read
  const Json json = testsupport::encoded(grading);
  EXPECT_EQ(json["highlights"],
            (Json{{"hueDegrees", 30}, {"strength", 0.5}, {"luminance", -0.25}}));
  EXPECT_EQ(testsupport::roundTripped(grading), grading);
  EXPECT_FALSE(testsupport::roundTripped(grading).isValid());
}

TEST(PictureColorGrading, Ranges) {
  struct Case {
    const char* what;
    void (*change)(InputColorGrading&);
    bool valid;
  };
  const Case cases[] = {
      {"hue 360", [](InputColorGrading& g) { g.shadows.hueDegrees = 360; }, true},
      {"hue 360.5", [](InputColorGrading& g) { g.shadows.hueDegrees = 360.5; }, false},
      {"hue -10 is not wrapped", [](InputColorGrading& g) { g.midtones.hueDegrees = -10; }, false},
      {"hue -0", [](InputColorGrading& g) { g.highlights.hueDegrees = -0.0; }, true},
      {"strength 1", [](InputColorGrading& g) { g.midtones.strength = 1; }, true},
      {"strength 1.01", [](InputColorGrading& g) { g.highlights.strength = 1.01; }, false},
      {"luminance -1", [](InputColorGrading& g) { g.shadows.luminance = -1; }, true},
      {"luminance NaN", [](InputColorGrading& g) { g.highlights.luminance = kNaN; }, false},
      {"balance -1", [](InputColorGrading& g) { g.balance = -1; }, true},
      {"balance 1", [](InputColorGrading& g) { g.balance = 1; }, true},
      {"balance infinite", [](InputColorGrading& g) { g.balance = kInfinity; }, false},
      {"blending 0", [](InputColorGrading& g) { g.blending = 0; }, true},
      {"blending 1", [](InputColorGrading& g) { g.blending = 1; }, true},
      {"blending -0.01", [](InputColorGrading& g) { g.blending = -0.01; }, false},
      {"blending NaN", [](InputColorGrading& g) { g.blending = kNaN; }, false},
  };
  for (const Case& c : cases) {
    InputColorGrading grading;
    c.change(grading);
    EXPECT_EQ(grading.isValid(), c.valid) << c.what;
  }
}

TEST(PictureColorGrading, HasNoEffectLooksOnlyAtStrengthAndLuminance) {
  InputColorGrading grading;
  grading.shadows.hueDegrees = 120;
  grading.highlights.hueDegrees = 300;
  grading.balance = -0.4;
  grading.blending = 0.9;
  EXPECT_TRUE(grading.hasNoEffect());
  grading.midtones.luminance = 0.01;
  EXPECT_FALSE(grading.hasNoEffect());
  grading.midtones.luminance = 0;
  grading.highlights.strength = 0.01;
  EXPECT_FALSE(grading.hasNoEffect());
}

}  // namespace
}  // namespace picture_color_grading_test
}  // namespace vorlantic
