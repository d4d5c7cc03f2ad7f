#include "model/picture/input_color_adjustment.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace picture_input_color_adjustment_test {
namespace {

using Json = nlohmann::json;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

InputChromaKey greenKey() { return InputChromaKey{true, {0, 0.7, 0.25}, 0.3, 0.1, 0.5}; }

TEST(PictureInputColorAdjustment, EmptyObjectIsNeutralAndNeutralLeavesOutVibranceAndLook) {
  const auto& neutral = InputColorAdjustment::neutral();
  EXPECT_EQ(&neutral, &InputColorAdjustment::neutral());
  EXPECT_EQ(decodeJson<InputColorAdjustment>(Json::object()), neutral);
  EXPECT_TRUE(neutral.isNeutral());
  EXPECT_TRUE(neutral.isCorrectionNeutral());
  EXPECT_TRUE(neutral.isValid());
  const Json zeroBand = {{"hueDegrees", 0}, {"strength", 0}};
  EXPECT_EQ(testsupport::encoded(neutral),
            (Json{{"whiteBalance", {{"red", 1}, {"green", 1}, {"blue", 1}}},
                  {"exposureStops", 0},
                  {"hueShiftDegrees", 0},
                  {"saturation", 1},
                  {"shadowLevel", 0},
                  {"highlightLevel", 0},
                  {"brightness", 0},
                  {"contrast", 1},
                  {"grading",
                   {{"shadows", zeroBand},
                    {"midtones", zeroBand},
                    {"highlights", zeroBand},
                    {"balance", 0},
                    {"blending", 0.5}}}}));
  // Null counts as missing, and unknown keys are ignored.
  EXPECT_EQ(decodeJson<InputColorAdjustment>(Json::parse(
                R"({"whiteBalance":null,"saturation":null,"look":null,"grading":null,"x":1})")),
            neutral);
}

TEST(PictureInputColorAdjustment, VibranceAndLookAreWrittenWhenSet) {
  InputColorAdjustment adjustment;
  adjustment.vibrance = 0.2;
  adjustment.look = InputColorLook{"Looks/Warm.cube", 0.75};
  const Json json = testsupport::encoded(adjustment);
  EXPECT_EQ(json["vibrance"], 0.2);
  EXPECT_EQ(json["look"], Json::parse(R"({"filePath":"Looks/Warm.cube","strength":0.75})"));
  EXPECT_EQ(testsupport::roundTripped(adjustment), adjustment);

  Json withoutVibrance = json;
  withoutVibrance.erase("vibrance");
  EXPECT_EQ(decodeJson<InputColorAdjustment>(withoutVibrance).vibrance, 0);
}

TEST(PictureInputColorAdjustment, KeyAndEffectsSlotsAreNeverCoded) {
  InputColorAdjustment plain;
  plain.exposureStops = 1.5;
  InputColorAdjustment slotted = plain;
  slotted.chromaKey = greenKey();
  slotted.videoEffects = InputVideoEffects{};
  slotted.videoEffects->blur.isOn = true;
  EXPECT_NE(slotted, plain);
  EXPECT_EQ(testsupport::encoded(slotted), testsupport::encoded(plain));
  EXPECT_EQ(testsupport::roundTripped(slotted), plain);

  // Keys of that name in a file are not read either.
  Json json = testsupport::encoded(plain);
  json["chromaKey"] = testsupport::encoded(greenKey());
  json["videoEffects"] = Json::object();
  EXPECT_EQ(decodeJson<InputColorAdjustment>(json), plain);
}

TEST(PictureInputColorAdjustment, MalformedValuesFailAndOutOfRangeValuesAreKept) {
  struct Case {
    const char* json;
    DecodingError::Kind kind;
  };
  const Case cases[] = {
      {R"({"saturation":"high"})", DecodingError::Kind::typeMismatch},
      {R"({"whiteBalance":{"red":1,"green":1}})", DecodingError::Kind::keyNotFound},
      {R"({"look":{"filePath":"a.cube"}})", DecodingError::Kind::keyNotFound},
      {R"({"look":{"strength":1}})", DecodingError::Kind::keyNotFound},
      {R"({"grading":{"shadows":{"strength":0.3}}})", DecodingError::Kind::keyNotFound},
      {R"({"look":"a.cube"})", DecodingError::Kind::typeMismatch},
  };
  for (const Case& c : cases) {
    const auto failure = testsupport::decodingFailure<InputColorAdjustment>(Json::parse(c.json));
    ASSERT_TRUE(failure) << c.json;
    EXPECT_EQ(failure->kind(), c.kind) << c.json;
  }
  const auto wild = decodeJson<InputColorAdjustment>(Json::parse(R"({"exposureStops":12})"));
  EXPECT_EQ(wild.exposureStops, 12);
  EXPECT_FALSE(wild.isValid());
}

TEST(PictureInputColorAdjustment, Neutrality) {
  struct Case {
    const char* what;
    void (*change)(InputColorAdjustment&);
    bool neutral;
    bool correctionNeutral;
  };
  const Case cases[] = {
      {"look at strength 0",
       [](InputColorAdjustment& a) {
         a.look = InputColorLook{"a.cube", 0};
       },
       false, true},
      {"key slot", [](InputColorAdjustment& a) { a.chromaKey = greenKey(); }, false, true},
      {"effects all off", [](InputColorAdjustment& a) { a.videoEffects = InputVideoEffects{}; },
       true, true},
      {"effects with vignette on",
       [](InputColorAdjustment& a) {
         a.videoEffects = InputVideoEffects{};
         a.videoEffects->vignette.isOn = true;
       },
       false, true},
      {"band hues, balance and blending alone",
       [](InputColorAdjustment& a) {
         a.grading.shadows.hueDegrees = 40;
         a.grading.midtones.hueDegrees = 180;
         a.grading.balance = 0.5;
         a.grading.blending = 0.1;
       },
       true, true},
      {"band strength", [](InputColorAdjustment& a) { a.grading.midtones.strength = 0.1; }, false,
       false},
      {"band luminance", [](InputColorAdjustment& a) { a.grading.shadows.luminance = -0.1; }, false,
       false},
      {"green gain", [](InputColorAdjustment& a) { a.whiteBalance.green = 1.01; }, false, false},
      {"exposure", [](InputColorAdjustment& a) { a.exposureStops = 0.5; }, false, false},
      {"hue shift", [](InputColorAdjustment& a) { a.hueShiftDegrees = -3; }, false, false},
      {"saturation", [](InputColorAdjustment& a) { a.saturation = 0; }, false, false},
      {"vibrance", [](InputColorAdjustment& a) { a.vibrance = 0.1; }, false, false},
      {"shadows", [](InputColorAdjustment& a) { a.shadowLevel = 0.1; }, false, false},
      {"highlights", [](InputColorAdjustment& a) { a.highlightLevel = 0.1; }, false, false},
      {"brightness", [](InputColorAdjustment& a) { a.brightness = 0.1; }, false, false},
      {"contrast", [](InputColorAdjustment& a) { a.contrast = 1.2; }, false, false},
      {"negative zero exposure", [](InputColorAdjustment& a) { a.exposureStops = -0.0; }, true,
       true},
  };
  for (const Case& c : cases) {
    InputColorAdjustment adjustment;
    c.change(adjustment);
    EXPECT_EQ(adjustment.isNeutral(), c.neutral) << c.what;
    EXPECT_EQ(adjustment.isCorrectionNeutral(), c.correctionNeutral) << c.what;
  }
}

TEST(PictureInputColorAdjustment, Ranges) {
  struct Case {
    const char* what;
    void (*change)(InputColorAdjustment&);
    bool valid;
  };
  const Case cases[] = {
      {"saturation -0", [](InputColorAdjustment& a) { a.saturation = -0.0; }, true},
      {"saturation -0.000001", [](InputColorAdjustment& a) { a.saturation = -0.000001; }, false},
      {"saturation 2", [](InputColorAdjustment& a) { a.saturation = 2; }, true},
      {"saturation 2.0000001", [](InputColorAdjustment& a) { a.saturation = 2.0000001; }, false},
      {"contrast 2.1", [](InputColorAdjustment& a) { a.contrast = 2.1; }, false},
      {"exposure -5", [](InputColorAdjustment& a) { a.exposureStops = -5; }, true},
      {"exposure 5.1", [](InputColorAdjustment& a) { a.exposureStops = 5.1; }, false},
      {"hue shift 180", [](InputColorAdjustment& a) { a.hueShiftDegrees = 180; }, true},
      {"hue shift -181", [](InputColorAdjustment& a) { a.hueShiftDegrees = -181; }, false},
      {"vibrance -1", [](InputColorAdjustment& a) { a.vibrance = -1; }, true},
      {"vibrance NaN", [](InputColorAdjustment& a) { a.vibrance = kNaN; }, false},
      {"shadows NaN", [](InputColorAdjustment& a) { a.shadowLevel = kNaN; }, false},
      {"highlights 1.5", [](InputColorAdjustment& a) { a.highlightLevel = 1.5; }, false},
      {"brightness -1.5", [](InputColorAdjustment& a) { a.brightness = -1.5; }, false},
      {"white balance", [](InputColorAdjustment& a) { a.whiteBalance.blue = 0.2; }, false},
      {"grading", [](InputColorAdjustment& a) { a.grading.blending = 2; }, false},
      {"look of three spaces",
       [](InputColorAdjustment& a) {
         a.look = InputColorLook{"   ", 1};
       },
       false},
      {"look of tabs and a no-break space",
       [](InputColorAdjustment& a) {
         a.look = InputColorLook{"\t\u00A0\t", 1};
       },
       false},
      {"look of a line break",
       [](InputColorAdjustment& a) {
         a.look = InputColorLook{"\n", 1};
       },
       true},
      {"look strength 1.5",
       [](InputColorAdjustment& a) {
         a.look = InputColorLook{"a.cube", 1.5};
       },
       false},
      {"invalid key in the slot",
       [](InputColorAdjustment& a) {
         a.chromaKey = greenKey();
         a.chromaKey->keyColour = {0.5, 0.5, 0.5};
       },
       false},
      {"valid key in the slot", [](InputColorAdjustment& a) { a.chromaKey = greenKey(); }, true},
      {"invalid effects in the slot",
       [](InputColorAdjustment& a) {
         a.videoEffects = InputVideoEffects{};
         a.videoEffects->sharpen.radius = 0;
       },
       false},
  };
  for (const Case& c : cases) {
    InputColorAdjustment adjustment;
    c.change(adjustment);
    EXPECT_EQ(adjustment.isValid(), c.valid) << c.what;
  }
}

// Renderers find cached filters by these values, so a field left out of the hash would
// hand one input's picture treatment to another.
TEST(PictureInputColorAdjustment, HashFollowsEquality) {
  const std::hash<InputColorAdjustment> hash;
  const InputColorAdjustment neutral;
  struct Case {
    const char* what;
    void (*change)(InputColorAdjustment&);
  };
  const Case cases[] = {
      {"white balance", [](InputColorAdjustment& a) { a.whiteBalance.blue = 1.5; }},
      {"exposure", [](InputColorAdjustment& a) { a.exposureStops = 1; }},
      {"hue shift", [](InputColorAdjustment& a) { a.hueShiftDegrees = 10; }},
      {"saturation", [](InputColorAdjustment& a) { a.saturation = 1.5; }},
      {"vibrance", [](InputColorAdjustment& a) { a.vibrance = 0.2; }},
      {"shadows", [](InputColorAdjustment& a) { a.shadowLevel = 0.2; }},
      {"highlights", [](InputColorAdjustment& a) { a.highlightLevel = 0.2; }},
      {"brightness", [](InputColorAdjustment& a) { a.brightness = 0.2; }},
      {"contrast", [](InputColorAdjustment& a) { a.contrast = 1.2; }},
      {"band hue", [](InputColorAdjustment& a) { a.grading.midtones.hueDegrees = 30; }},
      {"band strength", [](InputColorAdjustment& a) { a.grading.highlights.strength = 0.3; }},
      {"band luminance", [](InputColorAdjustment& a) { a.grading.shadows.luminance = 0.3; }},
      {"grading balance", [](InputColorAdjustment& a) { a.grading.balance = 0.3; }},
      {"grading blending", [](InputColorAdjustment& a) { a.grading.blending = 0.3; }},
      {"look",
       [](InputColorAdjustment& a) {
         a.look = InputColorLook{"a.cube", 0};
       }},
      {"key slot", [](InputColorAdjustment& a) { a.chromaKey = greenKey(); }},
      {"effects slot", [](InputColorAdjustment& a) { a.videoEffects = InputVideoEffects{}; }},
  };
  for (const Case& c : cases) {
    InputColorAdjustment changed;
    c.change(changed);
    EXPECT_NE(changed, neutral) << c.what;
    EXPECT_NE(hash(changed), hash(neutral)) << c.what;
  }

  // Inside the optional records every field counts too.
  InputColorAdjustment keyed;
  keyed.chromaKey = greenKey();
  keyed.look = InputColorLook{"a.cube", 0.5};
  keyed.videoEffects = InputVideoEffects{};
  const auto differsFromKeyed = [&](void (*change)(InputColorAdjustment&)) {
    InputColorAdjustment changed = keyed;
    change(changed);
    return changed != keyed && hash(changed) != hash(keyed);
  };
  EXPECT_TRUE(differsFromKeyed([](InputColorAdjustment& a) { a.chromaKey->isEnabled = false; }));
  EXPECT_TRUE(differsFromKeyed([](InputColorAdjustment& a) { a.chromaKey->keyColour.red = 0.1; }));
  EXPECT_TRUE(differsFromKeyed([](InputColorAdjustment& a) { a.chromaKey->tolerance = 0.9; }));
  EXPECT_TRUE(differsFromKeyed([](InputColorAdjustment& a) { a.chromaKey->softness = 0.9; }));
  EXPECT_TRUE(differsFromKeyed([](InputColorAdjustment& a) { a.chromaKey->spill = 0.9; }));
  EXPECT_TRUE(differsFromKeyed([](InputColorAdjustment& a) { a.look->filePath = "b.cube"; }));
  EXPECT_TRUE(differsFromKeyed([](InputColorAdjustment& a) { a.look->strength = 1; }));
  EXPECT_TRUE(differsFromKeyed([](InputColorAdjustment& a) { a.videoEffects->blur.isOn = true; }));

  // Values that compare equal hash equal: -0 is 0.
  InputColorAdjustment negativeZeros;
  negativeZeros.exposureStops = -0.0;
  negativeZeros.vibrance = -0.0;
  negativeZeros.brightness = -0.0;
  negativeZeros.grading.balance = -0.0;
  negativeZeros.grading.shadows.strength = -0.0;
  ASSERT_EQ(negativeZeros, neutral);
  EXPECT_EQ(hash(negativeZeros), hash(neutral));
  keyed.chromaKey->keyColour.red = -0.0;
  InputColorAdjustment samekey = keyed;
  samekey.chromaKey->keyColour.red = 0.0;
  EXPECT_EQ(hash(samekey), hash(keyed));

  const std::unordered_set<InputColorAdjustment> cache{neutral, negativeZeros, keyed, samekey};
  EXPECT_EQ(cache.size(), 2u);
}

}  // namespace
}  // namespace picture_input_color_adjustment_test
}  // namespace vorlantic
