#include <gtest/gtest.h>

#include "model/outputs/replay_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace outputs_replay_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingFailure;
using testsupport::encoded;
using Json = nlohmann::json;

TEST(OutputsReplaySettings, DefaultBucket) {
  EXPECT_EQ(ReplayBucketDefinition::defaultBucketID().string(),
            "9E2C1A34-7B65-4D18-9A0F-5C3E8D2B4617");
  EXPECT_EQ(ReplayBucketDefinition::default_().name, "Replays");

  const auto settings = decoded<ShowReplaySettings>(Json{{"ringDurationSeconds", 120}});
  ASSERT_EQ(settings.buckets.size(), 1u);
  EXPECT_EQ(settings.buckets[0], ReplayBucketDefinition::default_());
  EXPECT_EQ(settings.ringDurationSeconds, 120);

  EXPECT_TRUE(decoded<ShowReplaySettings>(Json{{"buckets", Json::array()}}).buckets.empty());
}

TEST(OutputsReplaySettings, DefaultsAndEncoding) {
  const ShowReplaySettings& value = ShowReplaySettings::default_();
  EXPECT_EQ(decoded<ShowReplaySettings>(Json::object()), value);
  EXPECT_EQ(value.video, (OutputVideoEncodingSettings{std::nullopt, std::nullopt, 12000, 1.0}));
  EXPECT_EQ(encoded(value), Json::parse(R"({"ringDurationSeconds":60,"captureSeconds":10,
      "interClipFadeMilliseconds":500,
      "video":{"bitrateKilobitsPerSecond":12000,"keyframeIntervalSeconds":1.0},
      "codec":"h264","audio":{"bitrateKilobitsPerSecond":256},
      "buckets":[{"id":"9E2C1A34-7B65-4D18-9A0F-5C3E8D2B4617","name":"Replays"}],
      "playbackSpeed":1.0,"playsAsOverlay":false})"));

  // A present video object follows its own rules, not the replay default.
  EXPECT_EQ(
      decoded<ShowReplaySettings>(Json::parse(R"({"video":{"bitrateKilobitsPerSecond":8000}})"))
          .video.keyframeIntervalSeconds,
      2.0);

  ShowReplaySettings changed = value;
  changed.captureSeconds = 30;
  changed.codec = ReplayVideoCodec::proRes422LT;
  changed.buckets.push_back({Uuid::random(), "Goals"});
  changed.playbackSpeed = 0.5;
  changed.playsAsOverlay = true;
  EXPECT_EQ(testsupport::roundTripped(changed), changed);
}

TEST(OutputsReplaySettings, MalformedValuesFail) {
  for (const Json& bad :
       {Json::parse(R"({"codec":"proRes422"})"), Json::parse(R"({"codec":"proRes422HQ"})"),
        Json::parse(R"({"captureSeconds":"10"})"), Json::parse(R"({"buckets":[{"name":"x"}]})"),
        Json::parse(R"({"buckets":[{"id":"9E2C1A34-7B65-4D18-9A0F-5C3E8D2B4617"}]})"),
        Json::parse(R"({"video":{"width":640,"height":360}})"), Json::parse(R"({"audio":{}})")})
    EXPECT_TRUE(decodingFailure<ShowReplaySettings>(bad)) << bad;
  for (ReplayVideoCodec codec : allReplayVideoCodecs)
    EXPECT_EQ(decoded<ReplayVideoCodec>(Json(std::string(toString(codec)))), codec);
}

}  // namespace
}  // namespace outputs_replay_settings_test
}  // namespace vorlantic
