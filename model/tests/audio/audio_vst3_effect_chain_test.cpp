#include "model/audio/vst3_effect_chain.h"

#include <gtest/gtest.h>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace audio_vst3_effect_chain_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using testsupport::roundTripped;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;

const Uuid slotID = *Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");

VST3PluginReference reference() {
  return {"com.example.reverb", "0123456789ABCDEF0123456789abcdef", "Room", "Example", "1.2.0",
          std::nullopt};
}

TEST(VST3EffectChain, SlotCoding) {
  VST3EffectSlot slot{slotID, reference(), true, Data{1, 2, 3}, std::nullopt, "Hall"};
  slot.plugin.modulePathHint = "/usr/lib/vst3/Room.vst3";
  const Json json = encoded(slot);
  EXPECT_EQ(json, (Json{
                      {"id", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"},
                      {"plugin",
                       {{"moduleIdentifier", "com.example.reverb"},
                        {"classIdentifier", "0123456789ABCDEF0123456789abcdef"},
                        {"name", "Room"},
                        {"vendor", "Example"},
                        {"version", "1.2.0"},
                        {"modulePathHint", "/usr/lib/vst3/Room.vst3"}}},
                      {"isBypassed", true},
                      {"componentState", "AQID"},
                      {"presetName", "Hall"},
                  }));
  EXPECT_EQ(roundTripped(slot), slot);

  // A slot without states or name is written without those keys and reads back without.
  const VST3EffectSlot bare{slotID, reference(), false, std::nullopt, std::nullopt, std::nullopt};
  const Json bareJson = encoded(bare);
  for (const char* key : {"componentState", "controllerState", "presetName"})
    EXPECT_FALSE(bareJson.contains(key)) << key;
  EXPECT_FALSE(bareJson["plugin"].contains("modulePathHint"));
  EXPECT_EQ(roundTripped(bare), bare);
  // An empty state is a state, not an absent one.
  VST3EffectSlot empty = bare;
  empty.controllerState = Data{};
  EXPECT_EQ(roundTripped(empty), empty);
  EXPECT_NE(empty, bare);
}

TEST(VST3EffectChain, RequiredKeys) {
  Json slot = encoded(VST3EffectSlot{slotID, reference(), false, {}, {}, {}});
  struct Case {
    const char* remove;
    bool fromPlugin;
  };
  const Case cases[] = {{"id", false},
                        {"plugin", false},
                        {"isBypassed", false},
                        {"moduleIdentifier", true},
                        {"classIdentifier", true},
                        {"name", true},
                        {"vendor", true},
                        {"version", true}};
  for (const Case& c : cases) {
    Json broken = slot;
    (c.fromPlugin ? broken["plugin"] : broken).erase(c.remove);
    const DecodingError error = decodingError<VST3EffectSlot>(broken.dump());
    EXPECT_EQ(error.kind(), Kind::keyNotFound) << c.remove;
    EXPECT_EQ(error.key(), c.remove);
  }
  EXPECT_EQ(decodingError<VST3EffectChain>("{}").kind(), Kind::keyNotFound);
  EXPECT_EQ(
      decodingError<VST3EffectSlot>(R"({"id": "x", "plugin": {}, "isBypassed": false})").kind(),
      Kind::dataCorrupted);
  Json badState = slot;
  badState["componentState"] = "not base64!";
  EXPECT_THROW(decoded<VST3EffectSlot>(badState.dump()), DecodingError);
}

TEST(VST3EffectChain, ChainCoding) {
  EXPECT_EQ(VST3EffectChain::empty().effects.size(), 0u);
  EXPECT_EQ(encoded(VST3EffectChain::empty()), (Json{{"effects", Json::array()}}));
  const VST3EffectChain chain{{{slotID, reference(), false, {}, {}, {}},
                               {Uuid::random(), reference(), true, Data{9}, Data{8}, "A"}}};
  EXPECT_EQ(roundTripped(chain), chain);
}

TEST(AudioMixEffectChain, CodingLeavesOutNeutralEffects) {
  const AudioMixEffectChain neutral{AudioMix::busC, VST3EffectChain::empty(),
                                    AudioBuiltInEffects::neutral()};
  EXPECT_EQ(encoded(neutral),
            (Json{{"mix", "busC"}, {"effectChain", {{"effects", Json::array()}}}}));
  EXPECT_EQ(roundTripped(neutral), neutral);

  AudioMixEffectChain limited = neutral;
  limited.builtInEffects.limiter.isOn = true;
  EXPECT_TRUE(encoded(limited).contains("builtInEffects"));
  EXPECT_EQ(roundTripped(limited), limited);

  EXPECT_EQ(decodingError<AudioMixEffectChain>(R"({"effectChain": {"effects": []}})").kind(),
            Kind::keyNotFound);
  EXPECT_EQ(decodingError<AudioMixEffectChain>(R"({"mix": "busA"})").kind(), Kind::keyNotFound);
  EXPECT_EQ(decodingError<AudioMixEffectChain>(R"({"mix": "busI", "effectChain": {"effects": []}})")
                .kind(),
            Kind::dataCorrupted);
}

TEST(AudioMixEffectChain, DefaultsAndMixOrder) {
  const auto& defaults = AudioMixEffectChain::defaults();
  ASSERT_EQ(defaults.size(), allAudioMixes.size());
  for (std::size_t i = 0; i < defaults.size(); ++i) {
    EXPECT_EQ(defaults[i].mix, allAudioMixes[i]);
    EXPECT_EQ(defaults[i].effectChain, VST3EffectChain::empty());
    EXPECT_EQ(defaults[i].builtInEffects, AudioBuiltInEffects::neutral());
  }

  const auto chain = [](AudioMix mix, int tag) {
    AudioMixEffectChain c{mix, VST3EffectChain::empty(), AudioBuiltInEffects::neutral()};
    c.builtInEffects.compressor.ratio = tag;
    return c;
  };
  struct Case {
    std::vector<AudioMixEffectChain> stored;
    std::vector<AudioMixEffectChain> ordered;
  };
  const Case cases[] = {
      {{chain(AudioMix::busB, 1), chain(AudioMix::master, 2), chain(AudioMix::busB, 3)},
       {chain(AudioMix::master, 2), chain(AudioMix::busB, 1), chain(AudioMix::busB, 3)}},
      {{chain(AudioMix::busH, 1), chain(AudioMix::master, 2)},
       {chain(AudioMix::master, 2), chain(AudioMix::busH, 1)}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(AudioMixEffectChain::inMixOrder(c.stored), c.ordered);
}

}  // namespace
}  // namespace audio_vst3_effect_chain_test
}  // namespace vorlantic
