#include <gtest/gtest.h>

#include <unordered_set>

#include "model/audio/audio_output_settings.h"
#include "model/tests/coding_support.h"

namespace vorlantic {
namespace outputs_audio_output_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingFailure;
using testsupport::encoded;
using Json = nlohmann::json;
using Mode = AudioOutputDeviceMode;

std::vector<AudioMix> mixesOf(const AudioOutputSettings& settings) {
  std::vector<AudioMix> mixes;
  for (const MixOutputRoute& route : settings.routes) mixes.push_back(route.mix);
  return mixes;
}

const std::vector<AudioMix> everyMix(allAudioMixes.begin(), allAudioMixes.end());

TEST(OutputsAudioOutputSettings, RoutesAreOnePerMixInOrder) {
  const auto settings = decoded<AudioOutputSettings>(Json::parse(R"({
      "device":{"mode":"systemDefault"},
      "routes":[
        {"mix":"busB","channelPair":{"firstChannel":3}},
        {"mix":"busZ","channelPair":{"firstChannel":9}},
        {"mix":"busB","channelPair":{"firstChannel":5}},
        {"channelPair":{"firstChannel":7}},
        {"mix":"busC","channelPair":{"firstChannel":"x"}},
        4,
        {"mix":"master","device":{"mode":"specificDevice","deviceUID":"usb-1"}}]})"));
  EXPECT_EQ(mixesOf(settings), everyMix);
  EXPECT_EQ(settings.routes[index(AudioMix::busB)].channelPair, StereoChannelPair{3});
  EXPECT_EQ(settings.routes[index(AudioMix::busC)],
            (MixOutputRoute{AudioMix::busC, std::nullopt, std::nullopt}));
  EXPECT_EQ(settings.routes[index(AudioMix::master)].device,
            (AudioOutputDeviceSelection{Mode::specificDevice, "usb-1"}));

  const auto empty = decoded<AudioOutputSettings>(
      Json::parse(R"({"device":{"mode":"systemDefault"},"routes":[]})"));
  EXPECT_EQ(mixesOf(empty), everyMix);
  for (const MixOutputRoute& route : empty.routes)
    EXPECT_FALSE(route.channelPair || route.device) << toString(route.mix);
}

TEST(OutputsAudioOutputSettings, MalformedRecordsFail) {
  for (const Json& bad : {Json::parse(R"({"device":{"mode":"systemDefault"}})"),
                          Json::parse(R"({"device":{"mode":"systemDefault"},"routes":{}})"),
                          Json::parse(R"({"routes":[]})"),
                          Json::parse(R"({"device":{"mode":"builtInOutput"},"routes":[]})"),
                          Json::parse(R"({"device":{"mode":"systemDefault"},"routes":[],
                                          "solo":{"device":{"mode":"systemDefault"}}})"),
                          Json::parse(R"({"device":{"mode":"systemDefault"},"routes":[],
                                          "soloLevel":"loud"})")})
    EXPECT_TRUE(decodingFailure<AudioOutputSettings>(bad)) << bad;
  // A specific device without a UID still decodes; the output controller refuses it.
  EXPECT_EQ(decoded<AudioOutputSettings>(
                Json::parse(R"({"device":{"mode":"specificDevice"},"routes":[]})"))
                .device,
            (AudioOutputDeviceSelection{Mode::specificDevice, std::nullopt}));
}

TEST(OutputsAudioOutputSettings, DeviceOfAMix) {
  AudioOutputSettings settings = AudioOutputSettings::default_();
  settings.device = {Mode::specificDevice, "main"};
  settings.routes[index(AudioMix::busA)].device =
      AudioOutputDeviceSelection{Mode::systemDefault, {}};
  EXPECT_EQ(settings.deviceFor(AudioMix::master), settings.device);
  EXPECT_EQ(settings.deviceFor(AudioMix::busA),
            (AudioOutputDeviceSelection{Mode::systemDefault, {}}));
  settings.routes.clear();
  EXPECT_EQ(settings.deviceFor(AudioMix::busA), settings.device);
}

TEST(OutputsAudioOutputSettings, SharedValues) {
  const AudioOutputSettings& standard = AudioOutputSettings::default_();
  EXPECT_EQ(standard.device, (AudioOutputDeviceSelection{Mode::systemDefault, std::nullopt}));
  EXPECT_EQ(mixesOf(standard), everyMix);
  EXPECT_EQ(standard.routes[0].channelPair, StereoChannelPair{1});
  for (std::size_t i = 1; i < standard.routes.size(); ++i)
    EXPECT_FALSE(standard.routes[i].channelPair || standard.routes[i].device);
  EXPECT_FALSE(standard.solo || standard.soloLevel);

  const AudioOutputSettings& first = AudioOutputSettings::firstLaunch();
  for (const MixOutputRoute& route : first.routes) EXPECT_FALSE(route.channelPair || route.device);
  EXPECT_EQ(first.solo, (SoloOutputRoute{std::nullopt, StereoChannelPair{1}}));

  EXPECT_EQ(testsupport::roundTripped(standard), standard);
  EXPECT_EQ(testsupport::roundTripped(first), first);
  EXPECT_EQ(encoded(first)["solo"], Json::parse(R"({"channelPair":{"firstChannel":1}})"));
  EXPECT_FALSE(encoded(first).contains("soloLevel"));

  AudioOutputSettings levelled = first;
  levelled.soloLevel = InputAudioGain{-6};
  levelled.solo->device = AudioOutputDeviceSelection{Mode::specificDevice, "phones"};
  EXPECT_EQ(testsupport::roundTripped(levelled), levelled);
}

TEST(OutputsAudioOutputSettings, SelectionsHashByModeAndUID) {
  const std::unordered_set<AudioOutputDeviceSelection> selections = {
      {Mode::systemDefault, std::nullopt},
      {Mode::systemDefault, ""},
      {Mode::specificDevice, std::nullopt},
      {Mode::specificDevice, "a"},
      {Mode::specificDevice, "a"}};
  EXPECT_EQ(selections.size(), 4u);
}

}  // namespace
}  // namespace outputs_audio_output_settings_test
}  // namespace vorlantic
