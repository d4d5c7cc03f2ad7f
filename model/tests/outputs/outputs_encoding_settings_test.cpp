#include <gtest/gtest.h>

#include <limits>

#include "model/outputs/output_encoding_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace outputs_encoding_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingFailure;
using testsupport::encoded;
using Json = nlohmann::json;

TEST(OutputsVideoEncoding, IsValid) {
  struct Case {
    std::optional<std::int64_t> width, height;
    std::int64_t bitrate;
    double interval;
    bool valid;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {1920, 1080, 6000, 2.0, true},
      {std::nullopt, std::nullopt, 6000, 2.0, true},
      {1280, std::nullopt, 6000, 2.0, false},
      {std::nullopt, 720, 6000, 2.0, false},
      {1921, 1080, 6000, 2.0, false},
      {1920, 1081, 6000, 2.0, false},
      {128, 8192, 6000, 2.0, true},
      {126, 720, 6000, 2.0, false},
      {8194, 720, 6000, 2.0, false},
      {std::nullopt, std::nullopt, 499, 2.0, false},
      {std::nullopt, std::nullopt, 500, 2.0, true},
      {std::nullopt, std::nullopt, 60000, 2.0, true},
      {std::nullopt, std::nullopt, 60001, 2.0, false},
      {std::nullopt, std::nullopt, 6000, 0.0, false},
      {std::nullopt, std::nullopt, 6000, -1.0, false},
      {std::nullopt, std::nullopt, 6000, 10.0, true},
      {std::nullopt, std::nullopt, 6000, 10.01, false},
      {std::nullopt, std::nullopt, 6000, nan, false},
      {std::nullopt, std::nullopt, 6000, std::numeric_limits<double>::infinity(), false},
  };
  for (const Case& c : cases) {
    const OutputVideoEncodingSettings settings{c.width, c.height, c.bitrate, c.interval};
    EXPECT_EQ(settings.isValid(), c.valid) << c.width.value_or(-1) << "x" << c.height.value_or(-1)
                                           << " " << c.bitrate << " kbit/s " << c.interval << " s";
  }
}

TEST(OutputsVideoEncoding, Coding) {
  EXPECT_EQ(
      decodingFailure<OutputVideoEncodingSettings>(Json::parse(R"({"width":1280,"height":720})"))
          ->kind(),
      DecodingError::Kind::keyNotFound);
  EXPECT_EQ(decoded<OutputVideoEncodingSettings>(
                Json::parse(R"({"bitrateKilobitsPerSecond":4000,"keyframeIntervalSeconds":null})")),
            (OutputVideoEncodingSettings{std::nullopt, std::nullopt, 4000, 2.0}));

  const OutputVideoEncodingSettings sizeless{std::nullopt, std::nullopt, 6000, 2.0};
  EXPECT_EQ(encoded(sizeless),
            Json::parse(R"({"bitrateKilobitsPerSecond":6000,"keyframeIntervalSeconds":2.0})"));
  EXPECT_EQ(testsupport::roundTripped(sizeless), sizeless);
  const OutputVideoEncodingSettings sized{1280, 720, 3000, 1.5};
  EXPECT_EQ(testsupport::roundTripped(sized), sized);

  EXPECT_EQ(decodingFailure<OutputVideoEncodingSettings>(
                Json::parse(R"({"bitrateKilobitsPerSecond":"6000"})"))
                ->kind(),
            DecodingError::Kind::typeMismatch);
  EXPECT_EQ(decodingFailure<OutputAudioEncodingSettings>(Json::object())->kind(),
            DecodingError::Kind::keyNotFound);
  EXPECT_EQ(encoded(OutputAudioEncodingSettings{160}),
            Json::parse(R"({"bitrateKilobitsPerSecond":160})"));
}

TEST(OutputsVideoEncoding, CodecAndPictureRawValues) {
  EXPECT_EQ(decoded<StreamVideoCodecSetting>(Json("hevc")), StreamVideoCodecSetting::hevc);
  EXPECT_TRUE(decodingFailure<StreamVideoCodecSetting>(Json("H264")));
  for (StreamPicture picture : allStreamPictures)
    EXPECT_EQ(decoded<StreamPicture>(Json(std::string(toString(picture)))), picture);
  EXPECT_TRUE(decodingFailure<StreamPicture>(Json("portrait")));
}

}  // namespace
}  // namespace outputs_encoding_settings_test
}  // namespace vorlantic
