#include "model/audio/input_audio_settings.h"

#include <gtest/gtest.h>

#include <limits>

#include "model/tests/coding_support.h"

namespace vorlantic {
namespace audio_input_audio_settings_test {
namespace {

using testsupport::decoded;
using testsupport::decodingError;
using testsupport::encoded;
using testsupport::roundTripped;
using Json = nlohmann::json;
using Kind = DecodingError::Kind;
using Mode = InputAudioChannelSelection::Mode;

const Uuid idA = *Uuid::parse("00000000-0000-4000-8000-00000000000A");
const Uuid idB = *Uuid::parse("00000000-0000-4000-8000-00000000000B");
const Uuid idC = *Uuid::parse("00000000-0000-4000-8000-00000000000C");

const char* const masterOnly =
    R"({"master": true, "busA": false, "busB": false, "busC": false, "busD": false,
        "busE": false, "busF": false, "busG": false, "busH": false})";

std::string withRequiredKeys(const std::string& rest) {
  return std::string(R"({"gain": {"decibels": -3}, "isMuted": false, "followsProgram": true,
                          "mixAssignments": )") +
         masterOnly + (rest.empty() ? "" : ", " + rest) + "}";
}

TEST(InputAudioSettings, Default) {
  const InputAudioSettings& d = InputAudioSettings::default_();
  EXPECT_EQ(d.gain, InputAudioGain{0});
  EXPECT_FALSE(d.isMuted);
  EXPECT_TRUE(d.followsProgram);
  EXPECT_EQ(d.mixAssignments, InputAudioMixAssignments::default_());
  EXPECT_EQ(d.channelSelection, (InputAudioChannelSelection{Mode::stereo, 1}));
  EXPECT_EQ(d.effectChain, VST3EffectChain::empty());
  EXPECT_EQ(d.builtInEffects, AudioBuiltInEffects::neutral());
  EXPECT_EQ(d.pairing, InputAudioPairing::own());
  EXPECT_FALSE(d.isSoloed);
  EXPECT_EQ(d.balance, 0);
  EXPECT_FALSE(d.split);
  EXPECT_FALSE(d.heardChannel);

  // Six keys for default effects, own sound, no solo, centred balance and no split.
  const Json json = encoded(d);
  EXPECT_EQ(json.size(), 6u);
  for (const char* key :
       {"gain", "isMuted", "followsProgram", "mixAssignments", "channelSelection", "effectChain"})
    EXPECT_TRUE(json.contains(key)) << key;
  EXPECT_EQ(roundTripped(d), d);
}

TEST(InputAudioSettings, LegacyChannelPair) {
  const auto legacy =
      decoded<InputAudioSettings>(withRequiredKeys(R"("channelPair": {"firstChannel": 3})"));
  InputAudioSettings expected;
  expected.gain = {-3};
  expected.channelSelection = {Mode::stereo, 3};
  EXPECT_EQ(legacy, expected);
  const Json json = encoded(legacy);
  EXPECT_FALSE(json.contains("channelPair"));
  EXPECT_EQ(json["channelSelection"], (Json{{"mode", "stereo"}, {"firstChannel", 3}}));

  // The current key wins; null counts as missing.
  EXPECT_EQ(
      decoded<InputAudioSettings>(withRequiredKeys(
                                      R"("channelSelection": {"mode": "mono", "firstChannel": 2},
                   "channelPair": {"firstChannel": 7})"))
          .channelSelection,
      (InputAudioChannelSelection{Mode::mono, 2}));
  EXPECT_EQ(decoded<InputAudioSettings>(
                withRequiredKeys(R"("channelSelection": null, "channelPair": {"firstChannel": 5})"))
                .channelSelection,
            (InputAudioChannelSelection{Mode::stereo, 5}));
}

TEST(InputAudioSettings, DecodingFailures) {
  const std::string selection = R"("channelSelection": {"mode": "stereo", "firstChannel": 1})";
  struct Case {
    std::string json;
    Kind kind;
  };
  const Case cases[] = {
      {withRequiredKeys(""), Kind::keyNotFound},
      {withRequiredKeys(R"("channelPair": {})"), Kind::keyNotFound},
      {withRequiredKeys(R"("channelSelection": {"mode": "surround", "firstChannel": 1})"),
       Kind::dataCorrupted},
      {withRequiredKeys(R"("channelSelection": {"mode": "mono"})"), Kind::keyNotFound},
      {withRequiredKeys(selection + R"(, "balance": "left")"), Kind::typeMismatch},
      {withRequiredKeys(selection + R"(, "isSoloed": 1)"), Kind::typeMismatch},
      {withRequiredKeys(selection + R"(, "pairing": {"otherInputIDs": ["nope"]})"),
       Kind::dataCorrupted},
      {withRequiredKeys(selection + R"(, "split": {"isEnabled": true})"), Kind::keyNotFound},
      {R"({"gain": {"decibels": 0}, "isMuted": false, "followsProgram": true})", Kind::keyNotFound},
      {R"({"gain": {"decibels": 0}, "isMuted": null, "followsProgram": true, "mixAssignments": {},
           "channelPair": {"firstChannel": 1}})",
       Kind::valueNotFound},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decodingError<InputAudioSettings>(c.json).kind(), c.kind) << c.json;
  const DecodingError both = decodingError<InputAudioSettings>(withRequiredKeys(""));
  EXPECT_EQ(both.key(), "channelPair");
}

TEST(InputAudioSettings, OptionalKeysAreWrittenOnlyWhenTheyDiffer) {
  InputAudioSettings s;
  s.builtInEffects.eq.isOn = true;
  s.pairing = InputAudioPairing::none();
  s.isSoloed = true;
  s.balance = -0.5;
  s.split = InputAudioSplit{};
  s.heardChannel = InputAudioSplitChannel::first;
  const Json json = encoded(s);
  for (const char* key : {"builtInEffects", "pairing", "isSoloed", "balance", "split"})
    EXPECT_TRUE(json.contains(key)) << key;
  EXPECT_FALSE(json.contains("heardChannel"));
  EXPECT_EQ(json["pairing"], (Json{{"includesOwn", false}, {"otherInputIDs", Json::array()}}));

  // The heard channel is never stored, and it counts in equality.
  InputAudioSettings stored = s;
  stored.heardChannel.reset();
  EXPECT_EQ(roundTripped(s), stored);
  EXPECT_NE(stored, s);
}

TEST(InputAudioPairing, Decoding) {
  struct Case {
    std::string json;
    InputAudioPairing pairing;
  };
  const Case cases[] = {
      {"{}", InputAudioPairing::own()},
      {R"({"includesOwn": false})", InputAudioPairing::none()},
      {R"({"otherInputIDs": [")" + idA.string() + R"("]})", {true, {idA}}},
      {R"({"mode": "none"})", InputAudioPairing::none()},
      {R"({"mode": "paired"})", {false, {}}},
      {R"({"mode": "paired", "pairedInputID": ")" + idB.string() + R"("})", {false, {idB}}},
      {R"({"mode": "solo", "includesOwn": false})", InputAudioPairing::own()},
      {R"({"mode": "own"})", InputAudioPairing::own()},
  };
  for (const Case& c : cases) EXPECT_EQ(decoded<InputAudioPairing>(c.json), c.pairing) << c.json;
  EXPECT_THROW(decoded<InputAudioPairing>(R"({"mode": 1})"), DecodingError);
  EXPECT_THROW(decoded<InputAudioPairing>(R"({"mode": "paired", "pairedInputID": 1})"),
               DecodingError);
  const InputAudioPairing pairing{false, {idA, idB}};
  EXPECT_EQ(roundTripped(pairing), pairing);
  EXPECT_EQ(std::hash<InputAudioPairing>{}(pairing),
            std::hash<InputAudioPairing>{}(InputAudioPairing{false, {idA, idB}}));
}

TEST(InputAudioPairing, Removing) {
  struct Case {
    InputAudioPairing pairing;
    InputAudioPairing result;
  };
  const Case cases[] = {
      {{false, {idA}}, InputAudioPairing::own()},
      {{false, {idA, idB, idA}}, {false, {idB}}},
      {InputAudioPairing::none(), InputAudioPairing::none()},
      {{true, {idA}}, InputAudioPairing::own()},
      {{true, {idB, idA, idC}}, {true, {idB, idC}}},
      {{false, {idB}}, {false, {idB}}},
      {{false, {idA, idA}}, InputAudioPairing::own()},
  };
  for (const Case& c : cases) EXPECT_EQ(c.pairing.removing(idA), c.result);
}

TEST(InputAudioSettings, BalanceLaw) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    double balance;
    float left;
    float right;
  };
  const Case cases[] = {
      {0, 1, 1}, {0.25, 0.75f, 1}, {-0.25, 1, 0.75f}, {1, 0, 1},        {-1, 1, 0},
      {2, 0, 1}, {-2, 1, 0},       {nan, 1, 1},       {infinity, 1, 1}, {-infinity, 1, 1},
  };
  for (const Case& c : cases) {
    const auto gains = InputAudioSettings::balanceGains(c.balance);
    EXPECT_FLOAT_EQ(gains.left, c.left) << c.balance;
    EXPECT_FLOAT_EQ(gains.right, c.right) << c.balance;
  }
}

TEST(InputAudioSettings, BalanceText) {
  const std::pair<double, const char*> cases[] = {
      {0, "C"},      {-0.35, "L 35"},     {0.004, "C"},
      {1, "R 100"},  {-1, "L 100"},       {-0.005, "L 1"},
      {0.0049, "C"}, {0.005, "R 1"},      {3, "R 100"},
      {-7, "L 100"}, {std::nan(""), "C"}, {std::numeric_limits<double>::infinity(), "C"},
  };
  for (const auto& [balance, text] : cases)
    EXPECT_EQ(InputAudioSettings::balanceText(balance), text) << balance;
}

TEST(InputAudioSplit, Coding) {
  const std::string minimal = R"({"isEnabled": true, "stripID": ")" + idA.string() +
                              R"(", "gain": {"decibels": -2}, "mixAssignments": {"busB": true}})";
  const auto split = decoded<InputAudioSplit>(minimal);
  EXPECT_TRUE(split.isEnabled);
  EXPECT_EQ(split.stripID, idA);
  EXPECT_FALSE(split.firstStripID.isNil());
  EXPECT_EQ(split.gain, InputAudioGain{-2});
  EXPECT_FALSE(split.isMuted);
  EXPECT_EQ(split.balance, 0);
  EXPECT_EQ(split.mixAssignments.assignedMixes(), std::set{AudioMix::busB});
  EXPECT_EQ(split.effectChain, VST3EffectChain::empty());
  EXPECT_EQ(split.builtInEffects, AudioBuiltInEffects::neutral());
  EXPECT_FALSE(split.isSoloed);

  // Every key but neutral built-in effects is written.
  const Json json = encoded(split);
  EXPECT_EQ(json.size(), 9u);
  EXPECT_FALSE(json.contains("builtInEffects"));
  EXPECT_EQ(json["firstStripID"], split.firstStripID.string());

  // A missing first-strip id is new at every read; once written it stays.
  const auto again = decoded<InputAudioSplit>(minimal);
  EXPECT_NE(again.firstStripID, split.firstStripID);
  EXPECT_EQ(roundTripped(split), split);

  for (const char* key : {"isEnabled", "stripID", "gain", "mixAssignments"}) {
    Json broken = json;
    broken.erase(key);
    EXPECT_EQ(decodingError<InputAudioSplit>(broken.dump()).kind(), Kind::keyNotFound) << key;
  }
}

InputAudioSettings stereoFrom(std::int64_t firstChannel) {
  InputAudioSettings s;
  s.channelSelection = {Mode::stereo, firstChannel};
  return s;
}

TEST(InputAudioSettings, SplitIsActiveOnlyForAStereoPairOfItsOwn) {
  struct Case {
    Mode mode;
    InputAudioPairing pairing;
    bool isEnabled;
    bool canSplit;
    bool active;
  };
  const Case cases[] = {
      {Mode::stereo, InputAudioPairing::own(), true, true, true},
      {Mode::stereo, {true, {idA}}, true, true, true},
      {Mode::stereo, InputAudioPairing::own(), false, true, false},
      {Mode::mono, InputAudioPairing::own(), true, false, false},
      {Mode::stereo, {false, {idA}}, true, false, false},
  };
  for (const Case& c : cases) {
    InputAudioSettings s;
    s.channelSelection.mode = c.mode;
    s.pairing = c.pairing;
    EXPECT_EQ(s.canSplit(), c.canSplit);
    EXPECT_FALSE(s.hasActiveSplit());
    s = s.splitting();
    s.split->isEnabled = c.isEnabled;
    EXPECT_EQ(s.hasActiveSplit(), c.active);
    EXPECT_EQ(s.secondStripSettings().has_value(), c.active);
  }
}

TEST(InputAudioSettings, SplittingMakesOrKeepsTheSecondStrip) {
  InputAudioSettings s = stereoFrom(3);
  s.gain = {-4};
  s.isMuted = true;
  s.balance = 0.5;
  s.isSoloed = true;
  s.mixAssignments[AudioMix::busA] = true;
  s.builtInEffects.eq.isOn = true;

  const InputAudioSettings split = s.splitting();
  ASSERT_TRUE(split.split);
  const InputAudioSplit& made = *split.split;
  EXPECT_TRUE(made.isEnabled);
  EXPECT_NE(made.stripID, made.firstStripID);
  EXPECT_EQ(made.gain, s.gain);
  EXPECT_TRUE(made.isMuted);
  EXPECT_EQ(made.mixAssignments, s.mixAssignments);
  EXPECT_EQ(made.balance, 0);
  EXPECT_EQ(made.builtInEffects, AudioBuiltInEffects::neutral());
  EXPECT_FALSE(made.isSoloed);
  InputAudioSettings own = split;
  own.split.reset();
  EXPECT_EQ(own, s);

  // Switching off and splitting again restores the same strip.
  InputAudioSettings off = split;
  off.split->isEnabled = false;
  EXPECT_EQ(off.splitting(), split);
}

TEST(InputAudioSettings, SecondStripSettings) {
  InputAudioSettings s = stereoFrom(3);
  s.followsProgram = false;
  s.pairing = {true, {idA}};
  s = s.splitting();
  InputAudioSplit& split = *s.split;
  split.gain = {-9};
  split.isMuted = true;
  split.balance = -0.25;
  split.isSoloed = true;
  split.mixAssignments[AudioMix::busD] = true;
  split.effectChain.effects.push_back(
      {idB, {"m", "0123456789ABCDEF0123456789ABCDEF", "n", "v", "1", {}}, false, {}, {}, {}});
  split.builtInEffects.limiter.isOn = true;

  const auto second = s.secondStripSettings();
  ASSERT_TRUE(second);
  InputAudioSettings expected;
  expected.gain = {-9};
  expected.isMuted = true;
  expected.followsProgram = false;
  expected.mixAssignments = split.mixAssignments;
  expected.channelSelection = {Mode::stereo, 3};
  expected.effectChain = split.effectChain;
  expected.builtInEffects = split.builtInEffects;
  expected.pairing = InputAudioPairing::own();
  expected.isSoloed = true;
  expected.balance = -0.25;
  expected.heardChannel = InputAudioSplitChannel::second;
  EXPECT_EQ(*second, expected);
}

TEST(InputAudioSettings, MuteAndSoloAcrossStrips) {
  struct Case {
    bool active;
    bool first;
    bool second;
    bool every;
    bool any;
  };
  const Case cases[] = {
      {true, true, false, false, true}, {true, true, true, true, true},
      {true, false, true, false, true}, {true, false, false, false, false},
      {false, true, false, true, true}, {false, false, true, false, false},
  };
  for (const Case& c : cases) {
    InputAudioSettings s = stereoFrom(1).splitting();
    s.split->isEnabled = c.active;
    s.isMuted = c.first;
    s.split->isMuted = c.second;
    s.isSoloed = c.first;
    s.split->isSoloed = c.second;
    EXPECT_EQ(s.isMutedOnEveryStrip(), c.every);
    EXPECT_EQ(s.isMutedOnAnyStrip(), c.any);
    EXPECT_EQ(s.isSoloedOnEveryStrip(), c.every);
    EXPECT_EQ(s.isSoloedOnAnyStrip(), c.any);
  }
  InputAudioSettings unsplit;
  unsplit.isMuted = true;
  EXPECT_TRUE(unsplit.isMutedOnEveryStrip());
  EXPECT_TRUE(unsplit.isMutedOnAnyStrip());
}

}  // namespace
}  // namespace audio_input_audio_settings_test
}  // namespace vorlantic
