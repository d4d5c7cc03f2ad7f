#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "model/outputs/show_output_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace outputs_show_output_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingFailure;
using testsupport::encoded;
using Json = nlohmann::json;

std::set<std::string> keysOf(const Json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

TEST(OutputsShowOutputSettings, EmptyObjectIsTheDefault) {
  const auto settings = decoded<ShowOutputSettings>(Json::object());
  EXPECT_EQ(settings, ShowOutputSettings::default_());
  EXPECT_EQ(keysOf(encoded(settings)),
            (std::set<std::string>{"stream", "recording", "ndi", "sdi", "inputRecording"}));
  EXPECT_EQ(settings.inputRecording, InputRecordingSettings::default_());
  EXPECT_EQ(settings.meeting, MeetingOutputSettings::default_());

  const auto nulls = decoded<ShowOutputSettings>(
      Json{{"stream", nullptr}, {"meeting", nullptr}, {"isNDIOn", nullptr}});
  EXPECT_EQ(nulls, ShowOutputSettings::default_());
}

TEST(OutputsShowOutputSettings, StreamSectionDefaults) {
  const auto stream = decoded<StreamOutputSettings>(Json::parse(R"({"destinations":[]})"));
  EXPECT_EQ(stream, StreamOutputSettings::default_());
  EXPECT_EQ(stream.video, (OutputVideoEncodingSettings{std::nullopt, std::nullopt, 6000, 2.0}));
  EXPECT_EQ(stream.videoCodec, StreamVideoCodecSetting::h264);
  EXPECT_EQ(stream.audio, OutputAudioEncodingSettings{160});
  EXPECT_EQ(stream.plenavoOutputs, PlenavoOutputSettings::empty());
  EXPECT_EQ(keysOf(encoded(stream)),
            (std::set<std::string>{"video", "videoCodec", "audio", "destinations"}));
}

TEST(OutputsShowOutputSettings, UnreadablePlenavoValueIsDroppedSilently) {
  for (const Json& plenavo : {Json(3), Json("x"), Json::parse(R"({"platforms":[]})"),
                              Json::parse(R"({"platforms":5})")}) {
    const auto stream =
        decoded<StreamOutputSettings>(Json{{"plenavoOutputs", plenavo}, {"videoCodec", "hevc"}});
    EXPECT_EQ(stream.plenavoOutputs, PlenavoOutputSettings::empty()) << plenavo;
    EXPECT_EQ(stream.videoCodec, StreamVideoCodecSetting::hevc) << plenavo;
  }
}

// A bad target used to empty all six and the next save wrote that; now only the bad
// one is lost.
TEST(OutputsShowOutputSettings, OneBadPlenavoTargetKeepsTheOthersThroughASave) {
  const Json file = Json::parse(R"({"stream":{"plenavoOutputs":{"platforms":{
      "out1":{"url":"rtmp://a/live","key":"key-one"},
      "out2":{"url":"rtmp://b/live","key":12345},
      "out4":{"url":"rtmp://d/live","key":"key-four"}},"portraitLayout":"fit"}}})");
  const auto settings = decoded<ShowOutputSettings>(file);
  const Json saved = encoded(settings)["stream"]["plenavoOutputs"];
  EXPECT_EQ(saved, Json::parse(R"({"platforms":{
      "out1":{"url":"rtmp://a/live","key":"key-one"},
      "out4":{"url":"rtmp://d/live","key":"key-four"}},"portraitLayout":"fit"})"));
}

TEST(OutputsShowOutputSettings, MalformedSectionsFail) {
  for (const Json& bad : {
           Json::parse(R"({"stream":{"video":{"width":1280}}})"),
           Json::parse(R"({"stream":{"videoCodec":"vp9"}})"),
           Json::parse(R"({"stream":{"destinations":[{"name":"n","serverURL":"x"}]}})"),
           Json::parse(R"({"stream":{"destinations":{}}})"),
           Json::parse(R"({"recording":{"codec":"h265"}})"),
           Json::parse(R"({"ndi":{"audioMixes":["x"]}})"),
           Json::parse(R"({"sdi":{"connectors":[{}]}})"),
           Json::parse(R"({"inputRecording":3})"),
           Json::parse(R"({"meeting":{"cameraSource":{}}})"),
           Json::parse(R"({"isExternalOn":"true"})"),
       })
    EXPECT_TRUE(decodingFailure<ShowOutputSettings>(bad)) << bad;
}

TEST(OutputsShowOutputSettings, LeftOutKeysAppearWhenChanged) {
  ShowOutputSettings settings;
  settings.meeting.microphoneDelayMilliseconds = 40;
  settings.isExternalOn = true;
  settings.isNDIOn = true;
  settings.stream.plenavoOutputs.portraitLayout = PlenavoPortraitLayout::fit;
  const Json json = encoded(settings);
  EXPECT_EQ(keysOf(json),
            (std::set<std::string>{"stream", "recording", "ndi", "sdi", "inputRecording", "meeting",
                                   "isExternalOn", "isNDIOn"}));
  EXPECT_TRUE(json["stream"].contains("plenavoOutputs"));
  EXPECT_EQ(testsupport::roundTripped(settings), settings);
}

TEST(OutputsShowOutputSettings, FullRoundTrip) {
  ShowOutputSettings settings;
  settings.stream.video = {1280, 720, 3000, 1.0};
  settings.stream.videoCodec = StreamVideoCodecSetting::hevc;
  settings.stream.addDestination(false);
  settings.stream.destinations[0].serverURL = "rtmp://h/app";
  settings.stream.destinations[0].streamKey = "k";
  PlenavoOutputSettings::Platform platform;
  platform.url = "rtmp://p/live";
  settings.stream.plenavoOutputs.set(PlenavoOutputSlot::out3, platform);
  settings.recording.folderPath = "/rec";
  settings.ndi.audioMixes = {AudioMix::busA};
  settings.sdi.connectors = {{"dl", "DeckLink", false}};
  settings.inputRecording.codec = RecordingVideoCodec::h264;
  settings.meeting.isCameraOn = true;
  EXPECT_EQ(testsupport::roundTripped(settings), settings);
}

TEST(OutputsShowOutputSettings, AddDestination) {
  StreamOutputSettings stream;
  stream.addDestination(false);
  stream.addDestination(false);
  stream.addDestination(true);
  ASSERT_EQ(stream.destinations.size(), 3u);
  const StreamDestination& added = stream.destinations[2];
  EXPECT_EQ(added.name, "Destination 3");
  EXPECT_FALSE(added.isEnabled);
  EXPECT_EQ(added.transport, StreamDestinationProtocol::rtmp);
  EXPECT_TRUE(added.serverURL.empty() && added.streamKey.empty() && added.srtStreamID.empty() &&
              added.srtPassphrase.empty());
  EXPECT_EQ(added.srtLatencyMilliseconds, 1000);
  EXPECT_FALSE(added.encoding || added.tessarineID);
  EXPECT_TRUE(stream.destinations[0].isEnabled);
  EXPECT_NE(stream.destinations[0].id, stream.destinations[1].id);
  EXPECT_FALSE(stream.destinations[0].id.isNil());

  const auto enabled = stream.enabledDestinations();
  ASSERT_EQ(enabled.size(), 2u);
  EXPECT_EQ(enabled[0].name, "Destination 1");
  EXPECT_EQ(enabled[1].name, "Destination 2");
}

TEST(OutputsShowOutputSettings, SavedOnLine) {
  ShowOutputSettings settings;
  EXPECT_EQ(ShowOutputSettings::savedOnLine(settings), std::nullopt);
  settings.isNDIOn = true;
  EXPECT_EQ(ShowOutputSettings::savedOnLine(settings), "Saved on, so started again: NDI output");
  settings.isExternalOn = true;
  EXPECT_EQ(ShowOutputSettings::savedOnLine(settings),
            "Saved on, so started again: External outputs, NDI output");
  settings.isNDIOn = false;
  EXPECT_EQ(ShowOutputSettings::savedOnLine(settings),
            "Saved on, so started again: External outputs");
}

TEST(OutputsShowOutputSettings, TextFormHidesStreamKeys) {
  ShowOutputSettings settings;
  settings.stream.addDestination(false);
  settings.stream.destinations[0].streamKey = "rtmpsecret";
  PlenavoOutputSettings::Platform platform;
  platform.url = "rtmp://p/live";
  platform.key = "plenavosecret";
  settings.stream.plenavoOutputs.set(PlenavoOutputSlot::out1, platform);
  const std::string text = ::testing::PrintToString(settings);
  EXPECT_EQ(text.find("rtmpsecret"), std::string::npos) << text;
  EXPECT_EQ(text.find("plenavosecret"), std::string::npos) << text;
  EXPECT_NE(text.find("Destination 1"), std::string::npos) << text;
}

}  // namespace
}  // namespace outputs_show_output_settings_test
}  // namespace vorlantic
