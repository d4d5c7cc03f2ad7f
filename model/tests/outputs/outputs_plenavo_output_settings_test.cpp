#include <gtest/gtest.h>

#include "model/outputs/plenavo_output_settings.h"
#include "model/outputs/plenavo_outputs.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace outputs_plenavo_output_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingFailure;
using testsupport::encoded;
using Json = nlohmann::json;
using Platform = PlenavoOutputSettings::Platform;
using Slot = PlenavoOutputSlot;

Platform rtmpPlatform(std::string url, std::string key = "") {
  Platform platform;
  platform.url = std::move(url);
  platform.key = std::move(key);
  return platform;
}

Platform srtPlatform(std::string srtURL) {
  Platform platform;
  platform.transport = StreamDestinationProtocol::srt;
  platform.srtURL = std::move(srtURL);
  return platform;
}

TEST(OutputsPlenavoOutputSettings, KeepsOnlySlotsWithAnAddress) {
  const auto settings = decoded<PlenavoOutputSettings>(Json::parse(R"({"platforms":{
      "out1":{"url":"rtmp://a/live","key":"k1"},
      "out7":{"url":"rtmp://b/live"},
      "out2":{"key":"only a key"},
      "Out3":{"url":"rtmp://c/live"},
      "out4":null}})"));
  ASSERT_EQ(settings.platforms.size(), 1u);
  EXPECT_EQ(settings.platform(Slot::out1), rtmpPlatform("rtmp://a/live", "k1"));
  EXPECT_EQ(settings.platform(Slot::out2), std::nullopt);
  EXPECT_EQ(settings.portraitLayout, PlenavoPortraitLayout::rotate);
}

TEST(OutputsPlenavoOutputSettings, PortraitLayoutIsReadLeniently) {
  struct Case {
    Json layout;
    PlenavoPortraitLayout expected;
  };
  const Case cases[] = {
      {"fit", PlenavoPortraitLayout::fit},      {"rotate", PlenavoPortraitLayout::rotate},
      {"Fit", PlenavoPortraitLayout::rotate},   {3, PlenavoPortraitLayout::rotate},
      {nullptr, PlenavoPortraitLayout::rotate},
  };
  for (const Case& c : cases) {
    const auto settings = decoded<PlenavoOutputSettings>(Json{{"portraitLayout", c.layout}});
    EXPECT_EQ(settings.portraitLayout, c.expected) << c.layout;
  }
  EXPECT_EQ(decoded<PlenavoOutputSettings>(Json::object()), PlenavoOutputSettings::empty());
}

TEST(OutputsPlenavoOutputSettings, LatencyIsClampedAndReadLeniently) {
  struct Case {
    Json latency;
    std::int64_t expected;
  };
  const Case cases[] = {{5, 20},    {20000, 10000},  {"300", 1000},
                        {250, 250}, {nullptr, 1000}, {1.5, 1000}};
  for (const Case& c : cases) {
    Json json = {{"srtURL", "srt://h:9000"}, {"srtLatencyMilliseconds", c.latency}};
    EXPECT_EQ(decoded<Platform>(json).srtLatencyMilliseconds, c.expected) << c.latency;
  }
  EXPECT_EQ(decoded<Platform>(Json{{"transport", "quic"}}).transport,
            StreamDestinationProtocol::rtmp);
  EXPECT_EQ(decoded<Platform>(Json{{"transport", "srt"}}).transport,
            StreamDestinationProtocol::srt);
  EXPECT_EQ(decodingFailure<Platform>(Json{{"key", 5}})->kind(), DecodingError::Kind::typeMismatch);
}

TEST(OutputsPlenavoOutputSettings, EncodingLeavesOutDefaults) {
  EXPECT_EQ(encoded(rtmpPlatform("")), Json::parse(R"({"url":"","key":""})"));

  Platform srt = srtPlatform("srt://h:9000");
  srt.srtStreamID = "sid";
  srt.srtPassphrase = "0123456789";
  srt.srtLatencyMilliseconds = 1000;
  EXPECT_EQ(encoded(srt), Json::parse(R"({"transport":"srt","url":"","key":"",
      "srtURL":"srt://h:9000","srtStreamID":"sid","srtPassphrase":"0123456789"})"));
  srt.srtLatencyMilliseconds = 400;
  EXPECT_EQ(encoded(srt)["srtLatencyMilliseconds"], 400);
  EXPECT_EQ(testsupport::roundTripped(srt), srt);

  PlenavoOutputSettings settings;
  settings.set(Slot::out5, srt);
  settings.set(Slot::out1, rtmpPlatform("rtmp://a/live", "k"));
  settings.portraitLayout = PlenavoPortraitLayout::fit;
  EXPECT_EQ(testsupport::roundTripped(settings), settings);
  EXPECT_EQ(encoded(PlenavoOutputSettings::empty()),
            Json::parse(R"({"platforms":{},"portraitLayout":"rotate"})"));
}

// One unreadable target must not take the other five, and their keys, with it.
TEST(OutputsPlenavoOutputSettings, AnUnreadableTargetFallsBackOnItsOwn) {
  const auto settings = decoded<PlenavoOutputSettings>(Json::parse(R"({"platforms":{
      "out1":{"url":"rtmp://a/live","key":"k1"},
      "out2":{"url":["not","text"],"key":"k2"},
      "out3":"not an object",
      "out5":{"srtURL":"srt://h:9000","srtPassphrase":7},
      "out6":{"transport":"srt","srtURL":"srt://p:9000","srtStreamID":"sid"}},
      "portraitLayout":"fit"})"));
  EXPECT_EQ(settings.platform(Slot::out1), rtmpPlatform("rtmp://a/live", "k1"));
  EXPECT_EQ(settings.platform(Slot::out2), std::nullopt);
  EXPECT_EQ(settings.platform(Slot::out3), std::nullopt);
  EXPECT_EQ(settings.platform(Slot::out5), std::nullopt);
  ASSERT_TRUE(settings.platform(Slot::out6));
  EXPECT_EQ(settings.platform(Slot::out6)->srtStreamID, "sid");
  EXPECT_EQ(settings.portraitLayout, PlenavoPortraitLayout::fit);

  EXPECT_TRUE(decodingFailure<PlenavoOutputSettings>(Json{{"platforms", 3}}));
}

TEST(OutputsPlenavoOutputSettings, SetAndPlatform) {
  PlenavoOutputSettings settings;
  settings.set(Slot::out2, rtmpPlatform("rtmp://a/live"));
  EXPECT_EQ(settings.platforms.count("out2"), 1u);
  settings.set(Slot::out2, rtmpPlatform("", "only a key"));
  EXPECT_TRUE(settings.platforms.empty());
  settings.set(Slot::out3, srtPlatform("srt://h:9000"));
  settings.set(Slot::out3, std::nullopt);
  EXPECT_TRUE(settings.platforms.empty());
}

TEST(OutputsPlenavoOutputSettings, PlatformsAreEmptyLooksOnlyAtTheSixSlots) {
  PlenavoOutputSettings settings;
  EXPECT_TRUE(settings.platformsAreEmpty());
  settings.platforms["out7"] = rtmpPlatform("rtmp://a/live");
  EXPECT_TRUE(settings.platformsAreEmpty());
  settings.set(Slot::out6, srtPlatform("srt://h:9000"));
  EXPECT_FALSE(settings.platformsAreEmpty());
}

TEST(OutputsPlenavoOutputSettings, FromTheServicesOutputs) {
  PlenavoOutputs outputs;
  outputs.portraitLayout = PlenavoPortraitLayout::fit;
  outputs.outputs = {
      {Slot::out1, rtmpPlatform("rtmp://a/live", "k1"), {PlenavoOutput::State::Live{}}},
      {Slot::out2, rtmpPlatform(""), {PlenavoOutput::State::Off{}}},
      {Slot::out3, rtmpPlatform("rtmp://c/live"), {PlenavoOutput::State::Off{}}},
      // A later output of a slot replaces or removes the earlier one.
      {Slot::out3, rtmpPlatform(""), {PlenavoOutput::State::Off{}}},
      {Slot::out4, rtmpPlatform("rtmp://d/1"), {PlenavoOutput::State::Off{}}},
      {Slot::out4, rtmpPlatform("rtmp://d/2"), {PlenavoOutput::State::Off{}}},
  };
  const PlenavoOutputSettings settings(outputs);
  EXPECT_EQ(settings.portraitLayout, PlenavoPortraitLayout::fit);
  ASSERT_EQ(settings.platforms.size(), 2u);
  EXPECT_EQ(settings.platform(Slot::out1)->key, "k1");
  EXPECT_EQ(settings.platform(Slot::out4)->url, "rtmp://d/2");
}

TEST(OutputsPlenavoOutputSettings, TrimmedAndHostText) {
  Platform padded{StreamDestinationProtocol::srt,
                  " rtmp://a \n",
                  "\tk ",
                  " srt://h:9000 ",
                  " sid ",
                  " phrase ",
                  250};
  EXPECT_EQ(padded.trimmed(), (Platform{StreamDestinationProtocol::srt, "rtmp://a", "k",
                                        "srt://h:9000", "sid", "phrase", 250}));

  EXPECT_EQ(srtPlatform("srt://ingest.example.com:9000?latency=20").hostText(),
            "SRT ingest.example.com:9000");
  EXPECT_EQ(rtmpPlatform("").hostText(), "");
  EXPECT_EQ(rtmpPlatform("rtmps://live.example.com:443/app/key").hostText(),
            "live.example.com:443");
}

TEST(OutputsPlenavoOutputSettings, TextFormHidesSecrets) {
  PlenavoOutputSettings settings;
  Platform platform = srtPlatform("srt://h:9000?passphrase=querysecret");
  platform.url = "rtmp://h/app/pathsecret";
  platform.key = "keysecret";
  platform.srtStreamID = "idsecret";
  platform.srtPassphrase = "phrasesecret";
  settings.set(Slot::out1, platform);
  PlenavoOutputs outputs;
  outputs.outputs = {{Slot::out1, platform, {PlenavoOutput::State::Live{}}}};
  for (const std::string& text :
       {::testing::PrintToString(settings), ::testing::PrintToString(outputs)}) {
    for (const char* secret :
         {"querysecret", "pathsecret", "keysecret", "idsecret", "phrasesecret"})
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
    EXPECT_NE(text.find("srt://h:9000"), std::string::npos) << text;
  }
}

TEST(OutputsPlenavoOutputs, Slots) {
  std::vector<std::string_view> labels;
  for (Slot slot : allPlenavoOutputSlots) labels.push_back(label(slot));
  EXPECT_EQ(labels, (std::vector<std::string_view>{"Output 1", "Output 2", "Output 3", "Output 4",
                                                   "Portrait 1", "Portrait 2"}));
  EXPECT_FALSE(isPortrait(Slot::out4));
  EXPECT_TRUE(isPortrait(Slot::out5));
  EXPECT_TRUE(isPortrait(Slot::out6));
  EXPECT_EQ(fromString<Slot>("out6"), Slot::out6);
  EXPECT_EQ(fromString<Slot>("out7"), std::nullopt);
  EXPECT_EQ(fromString<Slot>("OUT1"), std::nullopt);
}

TEST(OutputsPlenavoOutputs, StateWords) {
  using State = PlenavoOutput::State;
  for (const char* word : {"inactive", "failed", "unknown", "deactivating"})
    EXPECT_EQ(State::fromServerWord(word), State{State::Off{}}) << word;
  for (const char* word : {"connecting", "activating"})
    EXPECT_EQ(State::fromServerWord(word), State{State::Connecting{}}) << word;
  for (const char* word : {"active", "active_ok"})
    EXPECT_EQ(State::fromServerWord(word), State{State::Live{}}) << word;
  EXPECT_EQ(State::fromServerWord("Active"), State{State::Other{"Active"}});
  EXPECT_EQ(State::fromServerWord(""), State{State::Other{""}});
}

TEST(OutputsPlenavoOutputs, HostOfAnAddress) {
  struct Case {
    const char* address;
    const char* host;
  };
  const Case cases[] = {
      {"rtmps://live.example.com:443/app/key", "live.example.com:443"},
      {"live.example.com?x=1#frag", "live.example.com"},
      {"rtmp://", ""},
      {"", ""},
      {"a://b://host/x", "host"},
      {"rtmp:///host", "host"},
      {"srt://h:9000", "h:9000"},
  };
  for (const Case& c : cases) EXPECT_EQ(PlenavoOutput::host(c.address), c.host) << c.address;
}

TEST(OutputsPlenavoOutputs, IsSetAndOutputOfASlot) {
  PlenavoOutput output{Slot::out2, rtmpPlatform("rtmp://a"), {}};
  EXPECT_TRUE(output.isSet());
  output.platform.transport = StreamDestinationProtocol::srt;
  EXPECT_FALSE(output.isSet());
  output.platform.srtURL = "srt://h:1";
  EXPECT_TRUE(output.isSet());

  PlenavoOutputs outputs;
  outputs.outputs = {output, {Slot::out2, rtmpPlatform("second"), {}}};
  EXPECT_EQ(outputs.output(Slot::out2), output);
  EXPECT_EQ(outputs.output(Slot::out1), std::nullopt);
}

TEST(OutputsPlenavoOutputs, RefusalTexts) {
  using R = PlenavoOutputRefusal;
  EXPECT_EQ(R{R::Unauthorised{}}.operatorText(),
            "Plenavo did not accept this computer just now. Try again in a moment.");
  EXPECT_EQ(R{R::NeedsUpdate{}}.operatorText(),
            "This Plenavo is too old to be set from Vorlantic. Use its page.");
  EXPECT_EQ(R{R::BadValue{}}.operatorText(),
            "Plenavo refused that setting: an RTMP address starts rtmp:// or rtmps:// and its key "
            "has no spaces; an SRT server is srt://host:port, and its passphrase 10 to 79 "
            "characters or none.");
  EXPECT_EQ(R{R::NoAddress{}}.operatorText(), "Give the output an address first.");
  EXPECT_EQ(R{R::Unreachable{}}.operatorText(),
            "This computer could not reach Plenavo. Check the network.");
  EXPECT_EQ(R{R::Unexpected{302}}.operatorText(), "Plenavo answered unexpectedly (302).");
  EXPECT_NE((R{R::Unexpected{500}}), (R{R::Unexpected{200}}));
}

}  // namespace
}  // namespace outputs_plenavo_output_settings_test
}  // namespace vorlantic
