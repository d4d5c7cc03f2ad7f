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

// Three effects on two plug-ins, each with its own states, for the edit operations.
struct EditedChain {
  Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
  VST3PluginReference other{
      "com.example.delay", "FEDCBA9876543210FEDCBA9876543210", "Echo", "Example", "2.0",
      std::nullopt};
  VST3EffectChain chain{{{a, reference(), false, Data{1}, Data{2}, "One"},
                         {b, reference(), true, Data{3}, std::nullopt, std::nullopt},
                         {c, other, false, std::nullopt, Data{4}, "Three"}}};
};

TEST(VST3EffectChain, RuntimeConfigurationAndBypassChanges) {
  const EditedChain f;
  using Changes = std::optional<std::vector<std::pair<Uuid, bool>>>;
  const auto edited = [&](auto change) {
    VST3EffectChain chain = f.chain;
    change(chain);
    return chain;
  };
  struct Case {
    const char* name;
    VST3EffectChain now;
    VST3EffectChain before;
    bool same;
    Changes changes;
  };
  const Case cases[] = {
      {"two empty chains", {}, {}, true, std::vector<std::pair<Uuid, bool>>{}},
      {"unchanged", f.chain, f.chain, true, std::vector<std::pair<Uuid, bool>>{}},
      {"only states and texts", edited([](VST3EffectChain& c) {
         c.effects[0].componentState = Data{7};
         c.effects[1].controllerState = Data{8};
         c.effects[2].presetName = std::nullopt;
         c.effects[0].plugin.name = "Renamed";
         c.effects[0].plugin.version = "9";
         c.effects[2].plugin.modulePathHint = "/elsewhere.vst3";
       }),
       f.chain, true, std::vector<std::pair<Uuid, bool>>{}},
      {"two flipped", edited([](VST3EffectChain& c) {
         c.effects[0].isBypassed = true;
         c.effects[1].isBypassed = false;
       }),
       f.chain, false, std::vector<std::pair<Uuid, bool>>{{f.a, true}, {f.b, false}}},
      {"another order", edited([](VST3EffectChain& c) { std::swap(c.effects[0], c.effects[2]); }),
       f.chain, false, std::nullopt},
      {"one removed", edited([](VST3EffectChain& c) { c.effects.pop_back(); }), f.chain, false,
       std::nullopt},
      {"another class under the same id",
       edited([](VST3EffectChain& c) { c.effects[1].plugin.classIdentifier.back() = 'E'; }),
       f.chain, false, std::nullopt},
      {"another module under the same id",
       edited([](VST3EffectChain& c) { c.effects[1].plugin.moduleIdentifier += "2"; }), f.chain,
       false, std::nullopt},
      {"another id", edited([&](VST3EffectChain& c) { c.effects[2].id = Uuid::random(); }), f.chain,
       false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.now.hasSameRuntimeConfiguration(c.before), c.same) << c.name;
    EXPECT_EQ(c.before.hasSameRuntimeConfiguration(c.now), c.same) << c.name;
    EXPECT_EQ(c.now.bypassChanges(c.before), c.changes) << c.name;
  }
}

TEST(VST3EffectChain, PreservingOpaqueState) {
  const EditedChain f;
  // The stored chain captured newer states while an edited copy had the old ones.
  VST3EffectChain stored = f.chain;
  stored.effects[0].componentState = Data{10};
  stored.effects[0].controllerState = std::nullopt;
  stored.effects[1].componentState = Data{11};
  stored.effects[1].presetName = "Captured";
  stored.effects[2].plugin.moduleIdentifier = "com.example.swapped";
  stored.effects[2].componentState = Data{12};

  VST3EffectChain copy = f.chain;
  copy.effects[0].isBypassed = true;  // the operator's edit stays
  std::swap(copy.effects[0], copy.effects[1]);
  const VST3EffectChain result = copy.preservingOpaqueState(stored, {});
  ASSERT_EQ(result.effects.size(), 3u);
  EXPECT_EQ(result.effects[0].id, f.b);
  EXPECT_EQ(result.effects[0].componentState, Data{11});
  EXPECT_EQ(result.effects[0].presetName, "Captured");
  EXPECT_EQ(result.effects[1].id, f.a);
  EXPECT_TRUE(result.effects[1].isBypassed);
  EXPECT_EQ(result.effects[1].componentState, Data{10});
  EXPECT_EQ(result.effects[1].controllerState, std::nullopt);  // absent values are taken too
  // Another plug-in under the same id: nothing is copied.
  EXPECT_EQ(result.effects[2], copy.effects[2]);

  // An excepted effect keeps its just-loaded state against newer stored state.
  const VST3EffectChain kept = copy.preservingOpaqueState(stored, {f.a});
  EXPECT_EQ(kept.effects[1], copy.effects[1]);
  EXPECT_EQ(kept.effects[0].componentState, Data{11});
  EXPECT_EQ(VST3EffectChain{}.preservingOpaqueState(stored, {}), VST3EffectChain{});
}

TEST(VST3ChainArrangement, AppliedKeepsStatesByIDAndPlugin) {
  const EditedChain f;
  VST3ChainArrangement arrangement(f.chain);
  ASSERT_EQ(arrangement.slots.size(), 3u);
  EXPECT_EQ(arrangement.slots[1], (VST3ChainArrangement::Slot{f.b, reference(), true}));
  EXPECT_EQ(arrangement.applied(f.chain), f.chain);

  // Remove the first, add one at the front, move the last before the second, swap the
  // plug-in of the second under its id and bypass it.
  const Uuid added = Uuid::random();
  arrangement.slots.erase(arrangement.slots.begin());
  std::swap(arrangement.slots[0], arrangement.slots[1]);
  arrangement.slots[1].plugin = f.other;
  arrangement.slots[1].isBypassed = false;
  arrangement.slots.insert(arrangement.slots.begin(), {added, reference(), false});
  const VST3EffectChain result = arrangement.applied(f.chain);
  const VST3EffectChain expected{{{added, reference(), false, {}, {}, {}},
                                  {f.c, f.other, false, std::nullopt, Data{4}, "Three"},
                                  {f.b, f.other, false, {}, {}, {}}}};
  EXPECT_EQ(result, expected);
  EXPECT_EQ(VST3ChainArrangement(VST3EffectChain{}).applied(f.chain), VST3EffectChain{});
}

}  // namespace
}  // namespace audio_vst3_effect_chain_test
}  // namespace vorlantic
