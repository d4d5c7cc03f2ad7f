#include <gtest/gtest.h>

#include <unordered_set>

#include "model/outputs/meeting_output_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace outputs_meeting_output_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingFailure;
using testsupport::encoded;
using Json = nlohmann::json;
using Source = MeetingOutputSettings::CameraSource;

const char* const inputID = "5B1C9E3A-2F4D-4A6B-8C7E-1D0F2A3B4C5D";

TEST(OutputsMeetingOutputSettings, DefaultsAndEncoding) {
  EXPECT_EQ(decoded<MeetingOutputSettings>(Json::object()), MeetingOutputSettings::default_());
  EXPECT_EQ(encoded(MeetingOutputSettings::default_()), Json::parse(R"({"isCameraOn":false,
      "cameraSource":{"program":{}},"isMicrophoneOn":false,"microphoneMix":"master",
      "microphoneDelayMilliseconds":0})"));

  MeetingOutputSettings changed;
  changed.isCameraOn = true;
  changed.cameraSource = Source::input(*Uuid::parse(inputID));
  changed.isMicrophoneOn = true;
  changed.microphoneMix = AudioMix::busD;
  changed.microphoneDelayMilliseconds = 1001;  // out of range stays as read: validation refuses
  EXPECT_EQ(testsupport::roundTripped(changed), changed);
  EXPECT_EQ(encoded(changed)["cameraSource"],
            Json::parse(std::string(R"({"input":{"_0":")") + inputID + R"("}})"));

  const auto partial = decoded<MeetingOutputSettings>(
      Json::parse(R"({"isMicrophoneOn":true,"microphoneMix":null,"other":1})"));
  MeetingOutputSettings expected;
  expected.isMicrophoneOn = true;
  EXPECT_EQ(partial, expected);
}

TEST(OutputsMeetingOutputSettings, CameraSourceCases) {
  EXPECT_EQ(decoded<Source>(Json::parse(R"({"program":{},"extra":1})")), Source::program());
  EXPECT_EQ(decoded<Source>(Json::parse(R"({"program":{"ignored":true}})")), Source::program());
  EXPECT_EQ(decoded<Source>(Json{{"input", {{"_0", "5b1c9e3a-2f4d-4a6b-8c7e-1d0f2a3b4c5d"}}}}),
            Source::input(*Uuid::parse(inputID)));

  for (const Json& bad :
       {Json::parse(std::string(R"({"program":{},"input":{"_0":")") + inputID + R"("}})"),
        Json::object(), Json::parse(R"({"other":{}})")}) {
    const auto failure = decodingFailure<Source>(bad);
    ASSERT_TRUE(failure) << bad;
    EXPECT_EQ(failure->kind(), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(failure->debugDescription(), "Invalid number of keys found, expected one.");
  }
  for (const Json& bad : {Json::parse(R"({"program":true})"), Json::parse(R"({"input":{}})"),
                          Json::parse(R"({"input":{"_0":"nope"}})")})
    EXPECT_TRUE(decodingFailure<Source>(bad)) << bad;
}

TEST(OutputsMeetingOutputSettings, MalformedKeysFail) {
  for (const Json& bad :
       {Json::parse(R"({"isCameraOn":"yes"})"), Json::parse(R"({"microphoneMix":"busZ"})"),
        Json::parse(R"({"microphoneDelayMilliseconds":"5"})"),
        Json::parse(R"({"cameraSource":"program"})")})
    EXPECT_TRUE(decodingFailure<MeetingOutputSettings>(bad)) << bad;
}

TEST(OutputsMeetingOutputSettings, SourcesCompareByInput) {
  const Uuid a = *Uuid::parse(inputID);
  const Uuid b = Uuid::random();
  MeetingOutputSettings first, second;
  first.cameraSource = Source::input(a);
  second.cameraSource = Source::input(b);
  EXPECT_NE(first, second);
  const std::unordered_set<Source> sources = {Source::program(), Source::input(a), Source::input(a),
                                              Source::input(b)};
  EXPECT_EQ(sources.size(), 3u);
}

}  // namespace
}  // namespace outputs_meeting_output_settings_test
}  // namespace vorlantic
