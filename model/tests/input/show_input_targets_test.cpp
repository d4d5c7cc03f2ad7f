#include "model/input/show_input_targets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/input/show_input_live_settings.h"
#include "model/show/show.h"

namespace vorlantic {
namespace show_input_targets_test {
namespace {

using Side = InputAudioSplitChannel;
using Mode = InputAudioChannelSelection::Mode;

Uuid numbered(int n) {
  std::string text = "00000000-0000-4000-8000-0000000000";
  text.push_back(static_cast<char>('0' + n / 10));
  text.push_back(static_cast<char>('0' + n % 10));
  return *Uuid::parse(text);
}

ShowInput input(int n, std::string name) {
  ShowInput made;
  made.id = numbered(n);
  made.name = std::move(name);
  made.source = AudioDeviceInputSettings{};
  return made;
}

// Piano: stereo from channel 3, split into strips 41 and 42, the second strip with
// settings of its own.
ShowInput piano(bool splitOn = true) {
  ShowInput made = input(4, "Piano");
  made.audio.channelSelection = {Mode::stereo, 3};
  InputAudioSplit split;
  split.isEnabled = splitOn;
  split.firstStripID = numbered(41);
  split.stripID = numbered(42);
  split.gain = {-7};
  split.isMuted = true;
  split.balance = 0.5;
  split.mixAssignments = InputAudioMixAssignments{AudioMixValues<bool>::filled(false)};
  split.mixAssignments[AudioMix::busB] = true;
  split.effectChain.effects.push_back({numbered(50),
                                       {"m", "0123456789ABCDEF0123456789ABCDEF", "n", "v", "1", {}},
                                       false,
                                       {},
                                       {},
                                       {}});
  split.builtInEffects.compressor.isOn = true;
  split.isSoloed = true;
  made.audio.split = split;
  return made;
}

TEST(InputStrips, SidesAndNames) {
  struct Case {
    const char* what;
    ShowInput input;
    std::vector<Side> sides;
    std::string first;
    std::string second;
  };
  ShowInput mono = piano();
  mono.audio.channelSelection.mode = Mode::mono;
  ShowInput withoutOwnSound = piano();
  withoutOwnSound.audio.pairing = {false, {numbered(1)}};
  ShowInput lastChannel = piano();
  lastChannel.audio.channelSelection.firstChannel = 9;
  const Case cases[] = {
      {"active", piano(), {Side::first, Side::second}, "Piano \u00B7 Ch 3", "Piano \u00B7 Ch 4"},
      {"switched off", piano(false), {Side::first}, "Piano", "Piano"},
      {"mono", mono, {Side::first}, "Piano", "Piano"},
      {"own sound left out", withoutOwnSound, {Side::first}, "Piano", "Piano"},
      {"no split", input(1, "Mic"), {Side::first}, "Mic", "Mic"},
      {"two digits",
       lastChannel,
       {Side::first, Side::second},
       "Piano \u00B7 Ch 9",
       "Piano \u00B7 Ch 10"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.input.stripSides(), c.sides) << c.what;
    EXPECT_EQ(c.input.stripName(Side::first), c.first) << c.what;
    EXPECT_EQ(c.input.stripName(Side::second), c.second) << c.what;
  }
}

TEST(InputStrips, ReachingMaster) {
  AudioBusMasterReturnSettings none = AudioBusMasterReturnSettings::default_();
  AudioBusMasterReturnSettings busB = none;
  busB[AudioMix::busB] = true;
  AudioBusMasterReturnSettings busC = none;
  busC[AudioMix::busC] = true;

  // The first strip of Piano is the input's own: unmuted and on Master by default.
  ShowInput own = piano();
  ShowInput ownOnBusB = piano();
  ownOnBusB.audio.mixAssignments = ownOnBusB.audio.split->mixAssignments;
  ShowInput ownMuted = piano();
  ownMuted.audio.isMuted = true;
  // The second strip is muted and on Bus B only; unmuted it depends on Bus B's return.
  ShowInput secondUnmuted = piano();
  secondUnmuted.audio.split->isMuted = false;
  ShowInput secondOnMaster = secondUnmuted;
  secondOnMaster.audio.split->mixAssignments[AudioMix::master] = true;
  // Without a split the second side is the input's own strip.
  ShowInput plain = input(1, "Mic");

  struct Case {
    const char* what;
    const ShowInput& input;
    Side side;
    const AudioBusMasterReturnSettings& returns;
    bool reaches;
  };
  const Case cases[] = {
      {"own on Master", own, Side::first, none, true},
      {"own muted", ownMuted, Side::first, busB, false},
      {"own on Bus B, no return", ownOnBusB, Side::first, none, false},
      {"own on Bus B, B returns", ownOnBusB, Side::first, busB, true},
      {"own on Bus B, C returns", ownOnBusB, Side::first, busC, false},
      {"second muted", own, Side::second, busB, false},
      {"second on Bus B, no return", secondUnmuted, Side::second, none, false},
      {"second on Bus B, B returns", secondUnmuted, Side::second, busB, true},
      {"second on Master", secondOnMaster, Side::second, none, true},
      {"no split, second side", plain, Side::second, none, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.input.stripReachesMaster(c.side, c.returns), c.reaches) << c.what;
}

TEST(InputStrips, StripTargetsAndTargetsByID) {
  Show show;
  show.inputs = {input(1, "Mic"), piano(), piano(false)};
  show.inputs[2].id = numbered(5);
  show.inputs[2].audio.split->firstStripID = numbered(51);
  show.inputs[2].audio.split->stripID = numbered(52);

  // Only the active split gives copies: the first with the input's own audio, the second
  // with the split's.
  const std::vector<ShowInput> targets = stripTargets(show.inputs);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].id, numbered(41));
  EXPECT_EQ(targets[0].name, "Piano \u00B7 Ch 3");
  EXPECT_EQ(targets[0].audio, show.inputs[1].audio);
  EXPECT_EQ(targets[1].id, numbered(42));
  EXPECT_EQ(targets[1].name, "Piano \u00B7 Ch 4");
  const InputAudioSplit& split = *show.inputs[1].audio.split;
  InputAudioSettings second = show.inputs[1].audio;
  second.gain = split.gain;
  second.isMuted = split.isMuted;
  second.balance = split.balance;
  second.mixAssignments = split.mixAssignments;
  second.effectChain = split.effectChain;
  second.builtInEffects = split.builtInEffects;
  second.isSoloed = split.isSoloed;
  EXPECT_EQ(targets[1].audio, second);
  EXPECT_EQ(targets[1].source, show.inputs[1].source);

  const auto byID = show.targetsByID();
  EXPECT_EQ(byID.size(), 5u);
  EXPECT_EQ(byID.at(numbered(4)), show.inputs[1]);
  EXPECT_EQ(byID.at(numbered(42)), targets[1]);
  EXPECT_FALSE(byID.contains(numbered(52)));

  // A strip id that repeats an input's id leaves the input in place.
  show.inputs[1].audio.split->stripID = numbered(1);
  EXPECT_EQ(show.targetsByID().at(numbered(1)), show.inputs[0]);

  Show unsplit;
  unsplit.inputs = {input(1, "Mic"), input(2, "Cam"), piano(false)};
  const auto plain = unsplit.targetsByID();
  ASSERT_EQ(plain.size(), 3u);
  for (const ShowInput& each : unsplit.inputs) EXPECT_EQ(plain.at(each.id), each);
}

TEST(InputStrips, SoundTargets) {
  Show show;
  show.inputs = {input(1, "Mic"), piano(), piano(false)};
  show.inputs[2].id = numbered(5);
  show.inputs[2].audio.split->firstStripID = numbered(51);
  show.inputs[2].audio.split->stripID = numbered(52);

  struct Case {
    Uuid id;
    const ShowInput* input;
    std::optional<Side> side;
  };
  const Case cases[] = {
      {numbered(1), &show.inputs[0], std::nullopt}, {numbered(4), &show.inputs[1], std::nullopt},
      {numbered(41), &show.inputs[1], Side::first}, {numbered(42), &show.inputs[1], Side::second},
      {numbered(5), &show.inputs[2], std::nullopt}, {numbered(51), nullptr, std::nullopt},
      {numbered(52), nullptr, std::nullopt},        {numbered(99), nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto target = show.soundTarget(c.id);
    if (!c.input) {
      EXPECT_FALSE(target) << c.id.string();
      continue;
    }
    ASSERT_TRUE(target) << c.id.string();
    EXPECT_EQ(target->input, c.input) << c.id.string();
    EXPECT_EQ(target->side, c.side) << c.id.string();
  }
}

TEST(InputStrips, SetStripOnLiveSettings) {
  InputStripAudio audio;
  audio.gain = {-3};
  audio.isMuted = true;
  audio.balance = -0.5;
  audio.mixAssignments[AudioMix::busC] = true;
  audio.isSoloed = true;

  ShowInputLiveSettings live;
  live.name = "Piano";
  live.split = piano().audio.split;
  const ShowInputLiveSettings before = live;

  ShowInputLiveSettings first = before;
  first.setStrip(Side::first, audio);
  ShowInputLiveSettings expected = before;
  expected.gain = audio.gain;
  expected.isMuted = true;
  expected.balance = -0.5;
  expected.mixAssignments = audio.mixAssignments;
  expected.isSoloed = true;
  EXPECT_EQ(first, expected);

  ShowInputLiveSettings second = before;
  second.setStrip(Side::second, audio);
  expected = before;
  expected.split->gain = audio.gain;
  expected.split->isMuted = true;
  expected.split->balance = -0.5;
  expected.split->mixAssignments = audio.mixAssignments;
  expected.split->isSoloed = true;
  EXPECT_EQ(second, expected);

  ShowInputLiveSettings unsplit;
  unsplit.setStrip(Side::second, audio);
  EXPECT_EQ(unsplit, ShowInputLiveSettings{});
}

}  // namespace
}  // namespace show_input_targets_test
}  // namespace vorlantic
