#include "model/show/video_settings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace video_settings_test {
namespace {

using Json = nlohmann::json;
using Kind = DecodingError::Kind;

const VideoSettings kNewShowVideo{1920,
                                  1080,
                                  {50, 1},
                                  ScanMode::progressive,
                                  VideoColorSpace::rec709,
                                  InputVideoConversionDefaults{}};

Json newShowVideoJson() {
  return Json::parse(R"({
    "width": 1920, "height": 1080,
    "frameRate": {"numerator": 50, "denominator": 1},
    "scanMode": "progressive", "colorSpace": "rec709",
    "inputConversion": {"presentationMode": "fit", "frameRateMode": "lowLatencyDropRepeat",
                        "deinterlaceMode": "motionAdaptive", "fieldOrder": "automatic"}
  })");
}

std::optional<DecodingError> failure(const Json& json) {
  return testsupport::decodingFailure<VideoSettings>(json);
}

TEST(VideoSettings, NewShowVideoRoundTrips) {
  EXPECT_EQ(testsupport::encoded(kNewShowVideo), newShowVideoJson());
  EXPECT_EQ(decodeJson<VideoSettings>(newShowVideoJson()), kNewShowVideo);
  EXPECT_EQ(testsupport::roundTripped(kNewShowVideo), kNewShowVideo);
}

TEST(VideoSettings, EveryKeyIsRequiredAndTheFirstFailureIsReported) {
  struct Case {
    const char* pointer;  // the value removed or replaced
    std::optional<Json> replacement;
    Kind kind;
    const char* path;
  };
  const Case cases[] = {
      {"/width", std::nullopt, Kind::keyNotFound, "the top level"},
      {"/inputConversion", std::nullopt, Kind::keyNotFound, "the top level"},
      {"/frameRate/denominator", std::nullopt, Kind::keyNotFound, "frameRate"},
      {"/inputConversion/fieldOrder", std::nullopt, Kind::keyNotFound, "inputConversion"},
      {"/height", Json(nullptr), Kind::valueNotFound, "height"},
      {"/height", Json("1080"), Kind::typeMismatch, "height"},
      {"/frameRate/numerator", Json(29.97), Kind::dataCorrupted, "frameRate.numerator"},
      {"/scanMode", Json("interlaced"), Kind::dataCorrupted, "scanMode"},
      {"/colorSpace", Json("rec2020"), Kind::dataCorrupted, "colorSpace"},
      {"/colorSpace", Json(709), Kind::typeMismatch, "colorSpace"},
      {"/inputConversion/presentationMode", Json("Fit"), Kind::dataCorrupted,
       "inputConversion.presentationMode"},
      {"/inputConversion/deinterlaceMode", Json("weave"), Kind::dataCorrupted,
       "inputConversion.deinterlaceMode"},
  };
  for (const Case& c : cases) {
    Json json = newShowVideoJson();
    const Json::json_pointer pointer(c.pointer);
    if (c.replacement)
      json[pointer] = *c.replacement;
    else
      json[pointer.parent_pointer()].erase(pointer.back());
    const auto error = failure(json);
    ASSERT_TRUE(error) << c.pointer;
    EXPECT_EQ(error->kind(), c.kind) << c.pointer;
    EXPECT_EQ(codingPathText(error->codingPath()), c.path) << c.pointer;
  }

  // Keys are read in table order: with width and colour space both bad, width is named.
  Json json = newShowVideoJson();
  json.erase("colorSpace");
  json["width"] = "wide";
  EXPECT_EQ(codingPathText(failure(json)->codingPath()), "width");
}

TEST(VideoSettings, ValuesAreKeptAsStoredWithoutChecks) {
  Json json = newShowVideoJson();
  json["width"] = 0;
  json["height"] = 0;
  json["frameRate"] = {{"numerator", 100}, {"denominator", 2}};
  json["inputConversion"]["presentationMode"] = "stretch";
  json["inputConversion"]["fieldOrder"] = "bottomFieldFirst";
  json["unknown"] = true;

  const VideoSettings video = decodeJson<VideoSettings>(json);
  EXPECT_EQ(video.width, 0);
  EXPECT_EQ(video.frameRate, (FrameRate{100, 2}));
  EXPECT_NE(video.frameRate, (FrameRate{50, 1}));
  EXPECT_EQ(video.inputConversion.presentationMode, VideoPresentationMode::stretch);
  EXPECT_EQ(video.inputConversion.fieldOrder, FieldOrderSelection::bottomFieldFirst);

  json.erase("unknown");
  EXPECT_EQ(testsupport::encoded(video), json);
  EXPECT_EQ(testsupport::roundTripped(video), video);
}

TEST(VideoSettings, FrameRatesHashByBothFields) {
  const std::unordered_set<FrameRate> rates{{50, 1}, {100, 2}, {50, 1}, {1, 50}};
  EXPECT_EQ(rates.size(), 3u);
}

TEST(VideoSettings, EnumerationsMatchRawValuesExactly) {
  EXPECT_EQ(fromString<VideoPresentationMode>("fill"), VideoPresentationMode::fill);
  EXPECT_EQ(fromString<VideoPresentationMode>("Fill"), std::nullopt);
  EXPECT_EQ(fromString<DeinterlaceMode>("bob"), DeinterlaceMode::bob);
  EXPECT_EQ(fromString<FieldOrderSelection>("topFieldFirst"), FieldOrderSelection::topFieldFirst);
  EXPECT_EQ(fromString<ScanMode>("progressive "), std::nullopt);
  EXPECT_EQ(std::size(EnumStrings<VideoPresentationMode>::values), 3u);
}

TEST(VideoSettings, WorkingColourSpaceIsBt709) {
  const auto& space = VideoWorkingColorSpace::rec709();
  ASSERT_TRUE(space);
  EXPECT_EQ(&space, &VideoWorkingColorSpace::rec709());
  EXPECT_DOUBLE_EQ(space->lumaRed + space->lumaGreen + space->lumaBlue, 1.0);
  EXPECT_EQ(space->colourPrimaries, 1);
  EXPECT_EQ(space->transferCharacteristics, 1);
  EXPECT_EQ(space->matrixCoefficients, 1);
}

}  // namespace
}  // namespace video_settings_test
}  // namespace vorlantic
