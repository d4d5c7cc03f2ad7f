#include "model/audio/show_audio_settings.h"

#include <gtest/gtest.h>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace audio_show_audio_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using testsupport::roundTripped;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;

Json requiredKeys() {
  return {
      {"sampleRate", {{"hertz", 48000}}},
      {"resamplingQuality", "balancedLive"},
      {"playoutBufferDuration", {{"milliseconds", 50}}},
      {"hardwareBuffer", {{"requestedFrameCount", 512}}},
  };
}

ShowAudioSettings decodedFrom(const Json& json) { return decoded<ShowAudioSettings>(json.dump()); }

Json mixChain(const char* mix) {
  return {{"mix", mix}, {"effectChain", {{"effects", Json::array()}}}};
}

TEST(ShowAudioSettings, DefaultValueAndItsCodedForm) {
  const ShowAudioSettings& d = ShowAudioSettings::default_();
  EXPECT_EQ(d.sampleRate, AudioSampleRate{48000});
  EXPECT_EQ(d.resamplingQuality, AudioResamplingQuality::balancedLive);
  EXPECT_EQ(d.playoutBufferDuration, AudioPlayoutBufferDuration{50});
  EXPECT_EQ(d.hardwareBuffer, AudioHardwareBufferSettings{512});
  EXPECT_EQ(d.vst3Hosting, (VST3HostingSettings{512, 2000}));
  EXPECT_EQ(d.mixEffectChains, AudioMixEffectChain::defaults());
  EXPECT_EQ(d.auxBusReturnsToMaster, AudioBusMasterReturnSettings::default_());
  EXPECT_EQ(d.mixGains, AudioMixGainSettings::unity());
  EXPECT_EQ(d.mixMutes, AudioMixMuteSettings::none());
  EXPECT_EQ(d.muteFadeMilliseconds, 100);
  EXPECT_FALSE(d.buses);

  Json chains = Json::array();
  Json gains = Json::object();
  Json mutes = Json::object();
  Json returns = Json::object();
  for (AudioMix mix : allAudioMixes) {
    const std::string key(toString(mix));
    chains.push_back(mixChain(key.c_str()));
    gains[key] = {{"decibels", 0}};
    mutes[key] = false;
    if (mix != AudioMix::master) returns[key] = false;
  }
  Json expected = requiredKeys();
  expected["vst3Hosting"] = {{"maximumBlockFrameCount", 512},
                             {"maximumCompensatedLatencyMilliseconds", 2000}};
  expected["mixEffectChains"] = chains;
  expected["auxBusReturnsToMaster"] = returns;
  expected["mixGains"] = gains;
  expected["mixMutes"] = mutes;
  expected["muteFadeMilliseconds"] = 100;
  EXPECT_EQ(encoded(d), expected);
  EXPECT_EQ(roundTripped(d), d);
}

TEST(ShowAudioSettings, OnlyTheRequiredKeysReadAsTheDefaults) {
  EXPECT_EQ(decodedFrom(requiredKeys()), ShowAudioSettings::default_());

  // Null counts as absent for every optional key.
  Json nulls = requiredKeys();
  for (const char* key : {"vst3Hosting", "mixEffectChains", "auxBusReturnsToMaster", "mixGains",
                          "mixMutes", "muteFadeMilliseconds", "buses"})
    nulls[key] = nullptr;
  nulls["somethingElse"] = 1;
  EXPECT_EQ(decodedFrom(nulls), ShowAudioSettings::default_());

  // Without stored returns the returns are still written, all off.
  EXPECT_EQ(encoded(decodedFrom(requiredKeys()))["auxBusReturnsToMaster"].size(), 8u);
}

TEST(ShowAudioSettings, RequiredKeysAndMalformedValuesFail) {
  for (const char* key :
       {"sampleRate", "resamplingQuality", "playoutBufferDuration", "hardwareBuffer"}) {
    Json missing = requiredKeys();
    missing.erase(key);
    const DecodingError error = decodingError<ShowAudioSettings>(missing.dump());
    EXPECT_EQ(error.kind(), Kind::keyNotFound) << key;
    EXPECT_EQ(error.key(), key);
    Json null = requiredKeys();
    null[key] = nullptr;
    EXPECT_EQ(decodingError<ShowAudioSettings>(null.dump()).kind(), Kind::valueNotFound) << key;
  }
  struct Case {
    const char* key;
    Json value;
  };
  const Case cases[] = {
      {"resamplingQuality", "balanced"},
      {"vst3Hosting", {{"maximumBlockFrameCount", 512}}},
      {"mixEffectChains", {{{"mix", "busA"}}}},
      {"mixEffectChains", Json::object()},
      {"mixGains", {{"busA", {{"decibels", "loud"}}}}},
      {"mixMutes", {{"master", 1}}},
      {"muteFadeMilliseconds", 1.5},
      {"buses", {{{"name", "No mix"}}}},
      {"buses", {{{"mix", "busA"}, {"color", "magenta"}}}},
  };
  for (const Case& c : cases) {
    Json json = requiredKeys();
    json[c.key] = c.value;
    EXPECT_THROW(decodedFrom(json), DecodingError) << json.dump();
  }
}

std::vector<AudioMix> mixesOf(const std::vector<AudioMixEffectChain>& chains) {
  std::vector<AudioMix> mixes;
  for (const auto& chain : chains) mixes.push_back(chain.mix);
  return mixes;
}

TEST(ShowAudioSettings, MixChainsAreCompletedAndPutInMixOrder) {
  const std::vector<AudioMix> nine(allAudioMixes.begin(), allAudioMixes.end());

  Json empty = requiredKeys();
  empty["mixEffectChains"] = Json::array();
  EXPECT_EQ(decodedFrom(empty).mixEffectChains, AudioMixEffectChain::defaults());

  // A stored busC chain with a plug-in keeps its place among the defaults.
  Json busC = mixChain("busC");
  busC["effectChain"]["effects"].push_back(
      {{"id", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"},
       {"plugin",
        {{"moduleIdentifier", "m"},
         {"classIdentifier", "0123456789ABCDEF0123456789ABCDEF"},
         {"name", "n"},
         {"vendor", "v"},
         {"version", "1"}}},
       {"isBypassed", false}});
  Json onlyC = requiredKeys();
  onlyC["mixEffectChains"] = Json::array({busC});
  const auto completed = decodedFrom(onlyC).mixEffectChains;
  EXPECT_EQ(mixesOf(completed), nine);
  EXPECT_EQ(completed[3].effectChain.effects.size(), 1u);
  for (std::size_t i : {0, 1, 2, 4, 5, 6, 7, 8})
    EXPECT_EQ(completed[i], AudioMixEffectChain::defaults()[i]);

  // Duplicates survive side by side in stored order.
  Json first = mixChain("busA");
  first["builtInEffects"] = {{"limiter", {{"isOn", true}}}};
  Json twice = requiredKeys();
  twice["mixEffectChains"] = Json::array({first, mixChain("busH"), mixChain("busA")});
  const auto duplicated = decodedFrom(twice).mixEffectChains;
  ASSERT_EQ(duplicated.size(), 10u);
  EXPECT_EQ(duplicated[1].mix, AudioMix::busA);
  EXPECT_TRUE(duplicated[1].builtInEffects.limiter.isOn);
  EXPECT_EQ(duplicated[2].mix, AudioMix::busA);
  EXPECT_FALSE(duplicated[2].builtInEffects.limiter.isOn);
  EXPECT_EQ(duplicated.back().mix, AudioMix::busH);

  Json reversed = requiredKeys();
  reversed["mixEffectChains"] = Json::array({mixChain("busH"), mixChain("master")});
  EXPECT_EQ(mixesOf(decodedFrom(reversed).mixEffectChains), nine);
}

TEST(ShowAudioSettings, StoredValuesReadBack) {
  Json json = requiredKeys();
  json["sampleRate"] = {{"hertz", 44100}};
  json["resamplingQuality"] = "highQuality";
  json["hardwareBuffer"] = Json::object();
  json["vst3Hosting"] = {{"maximumBlockFrameCount", 128},
                         {"maximumCompensatedLatencyMilliseconds", 50}};
  json["auxBusReturnsToMaster"] = {{"master", true}, {"busC", true}};
  json["mixGains"] = {{"busA", {{"decibels", -6}}}};
  json["mixMutes"] = {{"busB", true}};
  json["muteFadeMilliseconds"] = 20;
  json["buses"] = {{{"mix", "busB"}, {"name", "Stream"}, {"color", "red"}}};
  const ShowAudioSettings s = decodedFrom(json);
  EXPECT_EQ(s.sampleRate.hertz, 44100);
  EXPECT_EQ(s.resamplingQuality, AudioResamplingQuality::highQuality);
  EXPECT_FALSE(s.hardwareBuffer.requestedFrameCount);
  EXPECT_EQ(s.vst3Hosting, (VST3HostingSettings{128, 50}));
  EXPECT_FALSE((*s.auxBusReturnsToMaster)[AudioMix::master]);
  EXPECT_TRUE((*s.auxBusReturnsToMaster)[AudioMix::busC]);
  EXPECT_EQ(s.mixGains[AudioMix::busA].decibels, -6);
  EXPECT_EQ(s.mixMutes.muted(), std::vector{AudioMix::busB});
  EXPECT_EQ(s.muteFadeMilliseconds, 20);
  EXPECT_EQ(s.buses,
            (std::vector<AudioBusSettings>{{AudioMix::busB, "Stream", ControlColor::red}}));
  EXPECT_EQ(roundTripped(s), s);
  EXPECT_EQ(encoded(s)["hardwareBuffer"], Json::object());
}

TEST(ShowAudioSettings, AbsentFieldsAreLeftOutAndDiffer) {
  ShowAudioSettings s = ShowAudioSettings::default_();
  s.auxBusReturnsToMaster.reset();
  const Json json = encoded(s);
  EXPECT_FALSE(json.contains("auxBusReturnsToMaster"));
  EXPECT_FALSE(json.contains("buses"));
  EXPECT_NE(s, ShowAudioSettings::default_());

  ShowAudioSettings emptyBuses = ShowAudioSettings::default_();
  emptyBuses.buses.emplace();
  EXPECT_NE(emptyBuses, ShowAudioSettings::default_());
  EXPECT_EQ(encoded(emptyBuses)["buses"], Json::array());
  EXPECT_EQ(roundTripped(emptyBuses), emptyBuses);

  ShowAudioSettings faded = ShowAudioSettings::default_();
  faded.muteFadeMilliseconds = 99;
  EXPECT_NE(faded, ShowAudioSettings::default_());
}

TEST(ShowAudioSettings, DeclaredBuses) {
  using Buses = std::optional<std::vector<AudioBusSettings>>;
  struct Case {
    Buses buses;
    std::optional<std::vector<AudioMix>> declared;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {std::vector<AudioBusSettings>{}, std::vector<AudioMix>{}},
      {std::vector<AudioBusSettings>{{AudioMix::busC, "", {}},
                                     {AudioMix::busA, "", {}},
                                     {AudioMix::busC, "", {}},
                                     {AudioMix::master, "", {}}},
       std::vector<AudioMix>{AudioMix::busA, AudioMix::busC}},
      {std::vector<AudioBusSettings>{{AudioMix::master, "Main", ControlColor::red}},
       std::vector<AudioMix>{}},
  };
  for (const Case& c : cases) {
    ShowAudioSettings s;
    s.buses = c.buses;
    EXPECT_EQ(s.declaredBuses(), c.declared);
  }
}

TEST(ShowAudioSettings, ColorOfAMix) {
  ShowAudioSettings s;
  s.buses = std::vector<AudioBusSettings>{
      {AudioMix::master, "Main", ControlColor::red},
      {AudioMix::busB, "", std::nullopt},
      {AudioMix::busB, "", ControlColor::red},
      {AudioMix::busC, "Band", ControlColor::slate},
  };
  const std::pair<AudioMix, std::optional<ControlColor>> cases[] = {
      {AudioMix::master, std::nullopt},      {AudioMix::busA, ControlColor::teal},
      {AudioMix::busB, ControlColor::amber}, {AudioMix::busC, ControlColor::slate},
      {AudioMix::busD, ControlColor::green}, {AudioMix::busH, ControlColor::indigo},
  };
  for (const auto& [mix, color] : cases) EXPECT_EQ(s.color(mix), color) << toString(mix);
  EXPECT_EQ(ShowAudioSettings::default_().color(AudioMix::busD), ControlColor::green);
  EXPECT_EQ(ShowAudioSettings::default_().color(AudioMix::master), std::nullopt);
}

}  // namespace
}  // namespace audio_show_audio_settings_test
}  // namespace vorlantic
