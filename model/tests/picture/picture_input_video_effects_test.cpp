#include "model/picture/input_video_effects.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace picture_input_video_effects_test {
namespace {

using Json = nlohmann::json;
using Kind = InputVideoEffects::Kind;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(PictureInputVideoEffects, EmptyObjectIsTheDefaultWithNothingOn) {
  const auto effects = decodeJson<InputVideoEffects>(Json::object());
  EXPECT_EQ(effects, InputVideoEffects::default_());
  EXPECT_EQ(&InputVideoEffects::default_(), &InputVideoEffects::default_());
  EXPECT_TRUE(effects.onKinds().empty());
  EXPECT_TRUE(effects.isValid());
  EXPECT_EQ(decodeJson<InputVideoEffects>(Json::parse(
                R"({"blackAndWhite":null,"blur":{"isOn":null,"radius":null},"vignette":{}})")),
            InputVideoEffects::default_());
}

TEST(PictureInputVideoEffects, DefaultWritesEveryEffectAndParameter) {
  EXPECT_EQ(testsupport::encoded(InputVideoEffects::default_()), Json::parse(R"({
    "blackAndWhite":{"isOn":false},
    "noiseReduction":{"isOn":false,"amount":0.7},
    "blur":{"isOn":false,"radius":0.01},
    "sharpen":{"isOn":false,"amount":0.5,"radius":0.0025},
    "vignette":{"isOn":false,"strength":0.5,"size":0.6}})"));
}

TEST(PictureInputVideoEffects, MissingEffectsAndParametersTakeTheirDefaults) {
  const auto effects = decodeJson<InputVideoEffects>(Json::parse(R"({"blur":{"isOn":true}})"));
  InputVideoEffects expected;
  expected.blur.isOn = true;
  EXPECT_EQ(effects, expected);
  EXPECT_EQ(effects.blur.radius, 0.01);

  const auto sharpen =
      decodeJson<InputVideoEffects>(Json::parse(R"({"sharpen":{"radius":0.004}})"));
  EXPECT_FALSE(sharpen.sharpen.isOn);
  EXPECT_EQ(sharpen.sharpen.amount, 0.5);
  EXPECT_EQ(sharpen.sharpen.radius, 0.004);
}

TEST(PictureInputVideoEffects, WrongTypesFailAndValuesAreNotClamped) {
  for (const char* json :
       {R"({"blur":{"isOn":1}})", R"({"vignette":{"size":"big"}})", R"({"noiseReduction":true})"}) {
    const auto failure = testsupport::decodingFailure<InputVideoEffects>(Json::parse(json));
    ASSERT_TRUE(failure) << json;
    EXPECT_EQ(failure->kind(), DecodingError::Kind::typeMismatch) << json;
  }
  const auto wide =
      decodeJson<InputVideoEffects>(Json::parse(R"({"noiseReduction":{"amount":3}})"));
  EXPECT_EQ(wide.noiseReduction.amount, 3);
  EXPECT_FALSE(wide.isValid());
  EXPECT_EQ(testsupport::roundTripped(wide), wide);
}

TEST(PictureInputVideoEffects, OnKindsFollowTheKindOrder) {
  InputVideoEffects effects;
  effects.vignette.isOn = true;
  effects.noiseReduction.isOn = true;
  EXPECT_EQ(effects.onKinds(), (std::vector<Kind>{Kind::noiseReduction, Kind::vignette}));
  effects.blackAndWhite.isOn = true;
  effects.blur.isOn = true;
  effects.sharpen.isOn = true;
  EXPECT_EQ(effects.onKinds(), std::vector<Kind>(InputVideoEffects::allKinds.begin(),
                                                 InputVideoEffects::allKinds.end()));
}

TEST(PictureInputVideoEffects, KindTexts) {
  const char* texts[] = {"blackAndWhite", "noiseReduction", "blur", "sharpen", "vignette"};
  for (std::size_t i = 0; i < InputVideoEffects::allKinds.size(); ++i) {
    EXPECT_EQ(toString(InputVideoEffects::allKinds[i]), texts[i]);
    EXPECT_EQ(fromString<Kind>(texts[i]), InputVideoEffects::allKinds[i]);
    EXPECT_EQ(decodeJson<Kind>(Json(texts[i])), InputVideoEffects::allKinds[i]);
  }
  EXPECT_EQ(fromString<Kind>("BlackAndWhite"), std::nullopt);
  EXPECT_EQ(fromString<Kind>(""), std::nullopt);
}

TEST(PictureInputVideoEffects, ParametersAreJudgedWhetherOnOrOff) {
  struct Case {
    const char* what;
    void (*change)(InputVideoEffects&);
    bool valid;
  };
  const Case cases[] = {
      {"sharpen off with radius 0", [](InputVideoEffects& e) { e.sharpen.radius = 0; }, false},
      {"sharpen radius 0.0005", [](InputVideoEffects& e) { e.sharpen.radius = 0.0005; }, true},
      {"sharpen radius 0.01", [](InputVideoEffects& e) { e.sharpen.radius = 0.01; }, true},
      {"sharpen radius 0.0004", [](InputVideoEffects& e) { e.sharpen.radius = 0.0004; }, false},
      {"sharpen radius infinite", [](InputVideoEffects& e) { e.sharpen.radius = kInfinity; },
       false},
      {"sharpen amount 2", [](InputVideoEffects& e) { e.sharpen.amount = 2; }, true},
      {"sharpen amount 2.01", [](InputVideoEffects& e) { e.sharpen.amount = 2.01; }, false},
      {"blur radius 0.05", [](InputVideoEffects& e) { e.blur.radius = 0.05; }, true},
      {"blur radius 0.051", [](InputVideoEffects& e) { e.blur.radius = 0.051; }, false},
      {"blur radius -0", [](InputVideoEffects& e) { e.blur.radius = -0.0; }, true},
      {"noise reduction amount 1", [](InputVideoEffects& e) { e.noiseReduction.amount = 1; }, true},
      {"noise reduction amount NaN", [](InputVideoEffects& e) { e.noiseReduction.amount = kNaN; },
       false},
      {"vignette strength -0.1", [](InputVideoEffects& e) { e.vignette.strength = -0.1; }, false},
      {"vignette size 1", [](InputVideoEffects& e) { e.vignette.size = 1; }, true},
      {"vignette size 1.1", [](InputVideoEffects& e) { e.vignette.size = 1.1; }, false},
  };
  for (const Case& c : cases) {
    InputVideoEffects effects;
    c.change(effects);
    EXPECT_EQ(effects.isValid(), c.valid) << c.what;
  }
}

TEST(PictureInputVideoEffects, HashFollowsEquality) {
  const std::hash<InputVideoEffects> hash;
  const InputVideoEffects defaults;
  const std::pair<const char*, void (*)(InputVideoEffects&)> changes[] = {
      {"black and white on", [](InputVideoEffects& e) { e.blackAndWhite.isOn = true; }},
      {"noise reduction on", [](InputVideoEffects& e) { e.noiseReduction.isOn = true; }},
      {"noise reduction amount", [](InputVideoEffects& e) { e.noiseReduction.amount = 0.2; }},
      {"blur on", [](InputVideoEffects& e) { e.blur.isOn = true; }},
      {"blur radius", [](InputVideoEffects& e) { e.blur.radius = 0.02; }},
      {"sharpen on", [](InputVideoEffects& e) { e.sharpen.isOn = true; }},
      {"sharpen amount", [](InputVideoEffects& e) { e.sharpen.amount = 1; }},
      {"sharpen radius", [](InputVideoEffects& e) { e.sharpen.radius = 0.005; }},
      {"vignette on", [](InputVideoEffects& e) { e.vignette.isOn = true; }},
      {"vignette strength", [](InputVideoEffects& e) { e.vignette.strength = 0.9; }},
      {"vignette size", [](InputVideoEffects& e) { e.vignette.size = 0.9; }},
  };
  for (const auto& [what, change] : changes) {
    InputVideoEffects changed;
    change(changed);
    EXPECT_NE(hash(changed), hash(defaults)) << what;
  }
  // The same effect switched on in two different effects does not hash alike.
  InputVideoEffects blur;
  blur.blur.isOn = true;
  InputVideoEffects vignette;
  vignette.vignette.isOn = true;
  EXPECT_NE(hash(blur), hash(vignette));

  InputVideoEffects negativeZero;
  negativeZero.blur.radius = 0.0;
  InputVideoEffects zero = negativeZero;
  negativeZero.blur.radius = -0.0;
  EXPECT_EQ(hash(negativeZero), hash(zero));
  EXPECT_EQ((std::unordered_set<InputVideoEffects>{defaults, zero, negativeZero, blur}).size(), 3u);
}

}  // namespace
}  // namespace picture_input_video_effects_test
}  // namespace vorlantic
