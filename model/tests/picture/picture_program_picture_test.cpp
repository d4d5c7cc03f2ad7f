#include "model/picture/program_picture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace picture_program_picture_test {
namespace {

using Json = nlohmann::json;

InputVideoEffects effectsWith(void (*change)(InputVideoEffects&)) {
  InputVideoEffects effects;
  change(effects);
  return effects;
}

TEST(PictureShowProgramPicture, NoneIsEmptyAndWrittenAsAnEmptyObject) {
  const auto& none = ShowProgramPicture::none();
  EXPECT_EQ(&none, &ShowProgramPicture::none());
  EXPECT_TRUE(none.isEmpty());
  EXPECT_TRUE(none.isValid());
  EXPECT_EQ(none.pictureAdjustment(), std::nullopt);
  EXPECT_EQ(testsupport::encoded(none), Json::object());
  EXPECT_EQ(decodeJson<ShowProgramPicture>(Json::object()), none);
  EXPECT_EQ(decodeJson<ShowProgramPicture>(
                Json::parse(R"({"colorAdjustment":null,"videoEffects":null,"other":1})")),
            none);
}

TEST(PictureShowProgramPicture, PresentFieldsAreWrittenAndMalformedOnesFail) {
  ShowProgramPicture picture;
  picture.videoEffects = InputVideoEffects{};
  EXPECT_FALSE(picture.isEmpty());
  const Json json = testsupport::encoded(picture);
  EXPECT_TRUE(json.contains("videoEffects"));
  EXPECT_FALSE(json.contains("colorAdjustment"));
  EXPECT_EQ(testsupport::roundTripped(picture), picture);

  picture.colorAdjustment = InputColorAdjustment::neutral();
  picture.colorAdjustment->contrast = 1.3;
  EXPECT_EQ(testsupport::roundTripped(picture), picture);

  for (const char* text :
       {R"({"colorAdjustment":{"contrast":"more"}})",
        R"({"videoEffects":{"blur":{"radius":false}}})", R"({"videoEffects":[]})"}) {
    EXPECT_TRUE(testsupport::decodingFailure<ShowProgramPicture>(Json::parse(text))) << text;
  }
}

TEST(PictureShowProgramPicture, ValidityOfBothRecords) {
  ShowProgramPicture picture;
  picture.videoEffects = effectsWith([](InputVideoEffects& e) { e.noiseReduction.amount = 1.5; });
  EXPECT_FALSE(picture.isValid());  // even with noise reduction off
  picture.videoEffects = InputVideoEffects{};
  EXPECT_TRUE(picture.isValid());
  picture.colorAdjustment = InputColorAdjustment{};
  picture.colorAdjustment->saturation = 3;
  EXPECT_FALSE(picture.isValid());
  picture.colorAdjustment->saturation = 1;
  picture.colorAdjustment->chromaKey = InputChromaKey{true, {0.5, 0.5, 0.5}, 0, 0, 0};
  EXPECT_FALSE(picture.isValid());
}

TEST(PictureShowProgramPicture, PictureAdjustment) {
  InputColorAdjustment blackAndWhiteOnly = InputColorAdjustment::neutral();
  blackAndWhiteOnly.videoEffects =
      effectsWith([](InputVideoEffects& e) { e.blackAndWhite.isOn = true; });

  InputColorAdjustment keyed = InputColorAdjustment::neutral();
  keyed.chromaKey = InputChromaKey{true, {0, 0.7, 0.25}, 0.3, 0.1, 0.5};

  InputColorAdjustment blurredInside = InputColorAdjustment::neutral();
  blurredInside.contrast = 1.2;
  blurredInside.videoEffects = effectsWith([](InputVideoEffects& e) { e.blur.isOn = true; });
  InputColorAdjustment blurredInsideWithout = blurredInside;
  blurredInsideWithout.videoEffects.reset();

  InputColorAdjustment warm = InputColorAdjustment::neutral();
  warm.whiteBalance = {1.2, 1, 0.8};
  InputColorAdjustment warmVignette = warm;
  warmVignette.videoEffects = effectsWith([](InputVideoEffects& e) { e.vignette.isOn = true; });

  struct Case {
    const char* what;
    ShowProgramPicture picture;
    std::optional<InputColorAdjustment> expected;
  };
  const Case cases[] = {
      {"effects all off, no adjustment", {std::nullopt, InputVideoEffects{}}, std::nullopt},
      {"only black and white", {std::nullopt, blackAndWhiteOnly.videoEffects}, blackAndWhiteOnly},
      {"a key alone is removed", {keyed, std::nullopt}, std::nullopt},
      {"the adjustment's own effects are dropped",
       {blurredInside, std::nullopt},
       blurredInsideWithout},
      {"an adjustment's own effects give way to Program's",
       {blurredInside, warmVignette.videoEffects},
       [&] {
         InputColorAdjustment a = blurredInsideWithout;
         a.videoEffects = warmVignette.videoEffects;
         return a;
       }()},
      {"adjustment and effects", {warm, warmVignette.videoEffects}, warmVignette},
      {"adjustment with effects all off", {warm, InputVideoEffects{}}, warm},
  };
  for (const Case& c : cases) EXPECT_EQ(c.picture.pictureAdjustment(), c.expected) << c.what;
}

}  // namespace
}  // namespace picture_program_picture_test
}  // namespace vorlantic
