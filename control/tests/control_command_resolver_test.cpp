#include "control/surfaces/control_command_resolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/show/show.h"
#include "model/tests/numbered_values.h"

namespace vorlantic {
namespace {

using testsupport::id;
using Kind = AutomationActionKind;

// Ids: 1 an image, 2 an overlay, 3 a stereo audio device split into two strips (first
// strip 31, second 32), 4 a composite with layer 41 showing input 1, 5 a replay input;
// data source 60, stream destination 70, framing preset 80, replay bucket 90.
Show fixture(bool withReplay = true) {
  Show show;
  show.name = "Fixture";
  ShowInput image;
  image.id = id(1);
  image.name = "Cam 1";
  image.source = ImageInputSettings{};
  ShowInput overlay;
  overlay.id = id(2);
  overlay.name = "Lower third";
  overlay.source = LocalHTMLOverlaySettings{};
  ShowInput audio;
  audio.id = id(3);
  audio.name = "Mics";
  audio.source = AudioDeviceInputSettings{};
  audio.audio.split = InputAudioSplit{};
  audio.audio.split->isEnabled = true;
  audio.audio.split->firstStripID = id(31);
  audio.audio.split->stripID = id(32);
  ShowInput composite;
  composite.id = id(4);
  composite.name = "Split screen";
  CompositeInputSettings layers;
  CompositeLayer layer;
  layer.id = id(41);
  layer.inputID = id(1);
  layers.layers.push_back(layer);
  composite.source = layers;
  show.inputs = {image, overlay, audio, composite};
  if (withReplay) {
    ShowInput replay;
    replay.id = id(5);
    replay.name = "Replay";
    replay.source = ReplayInputSettings{};
    show.inputs.push_back(replay);
  }
  ShowDataSource data;
  data.id = id(60);
  data.name = "Scores";
  show.dataSources = {data};
  StreamDestination destination;
  destination.id = id(70);
  destination.name = "Main";
  show.outputs.stream.destinations = {destination};
  show.framingPresets = {FramingPreset{id(80), "Wide", InputTransform{}}};
  show.replay.buckets = {ReplayBucketDefinition{id(90), "Goals"}};
  show.replay.captureSeconds = 8;
  return show;
}

std::optional<CompanionCommand> resolve(const std::string& verb, std::optional<Uuid> input,
                                        CompanionParameters parameters = {},
                                        const Show& show = fixture()) {
  return CompanionCommandResolver::action(verb, input, parameters, false, show);
}

std::string label(AutomationActionVerb verb) { return std::string(operatorLabel(verb)); }
const std::string dot = " \u00B7 ";

TEST(CompanionCommandResolver, RequestsThatDoNotFitTheShowResolveToNothing) {
  const auto ms = [](std::int64_t value) {
    CompanionParameters p;
    p.milliseconds = value;
    return p;
  };
  const auto db = [](double value) {
    CompanionParameters p;
    p.decibels = value;
    return p;
  };
  CompanionParameters mixLevel = db(-6);
  const auto mixAt = [](double value) {
    CompanionParameters p;
    p.mix = AudioMix::busB;
    p.decibels = value;
    return p;
  };
  CompanionParameters zero;
  zero.item = 0;
  CompanionParameters noBucket;
  CompanionParameters percent0;
  percent0.percent = 0;
  CompanionParameters percent150;
  percent150.percent = 150;
  CompanionParameters nudgeNoTime;
  nudgeNoTime.move = CameraNudgeDirection::left;
  CompanionParameters nudge40 = nudgeNoTime;
  nudge40.milliseconds = 40;
  CompanionParameters preset10;
  preset10.preset = 10;
  CompanionParameters presetNumber2;
  presetNumber2.presetNumber = 2;
  CompanionParameters unknownRow;
  unknownRow.dataSourceID = id(61);
  unknownRow.row = 1;
  CompanionParameters blur;
  blur.effect = InputVideoEffects::Kind::blur;
  CompanionParameters unknownLayer;
  unknownLayer.layerID = id(42);
  CompanionParameters unknownBucket;
  unknownBucket.bucketID = id(91);
  const double nan = std::nan("");
  const double infinity = std::numeric_limits<double>::infinity();

  struct Case {
    const char* name;
    std::string verb;
    std::optional<Uuid> input;
    CompanionParameters parameters;
    bool replay = true;
  };
  const std::vector<Case> cases = {
      {"verb in another letter case", "Cut", id(1), {}},
      {"unknown verb", "cut ", id(1), {}},
      {"cut without input", "cut", std::nullopt, {}},
      {"cut on an unknown input", "cut", id(9), {}},
      {"cut on an overlay", "cut", id(2), {}},
      {"fade on an audio device", "fade", id(3), {}},
      {"preview of an audio device", "setPreview", id(3), {}},
      {"item 0", "goToItem", id(1), zero},
      {"item absent", "goToItem", id(1), {}},
      {"replay without replay input", "captureReplayClip", std::nullopt, {}, false},
      {"select without bucket", "selectReplayBucket", std::nullopt, noBucket},
      {"play an unknown bucket", "playReplayBucket", std::nullopt, unknownBucket},
      {"step by 0 percent", "stepPhoneZoom", id(1), percent0},
      {"step by 150 percent", "stepPhoneZoom", id(1), percent150},
      {"nudge without milliseconds", "nudgeCamera", id(1), nudgeNoTime},
      {"nudge for 40 ms", "nudgeCamera", id(1), nudge40},
      {"camera preset 10", "recallCameraPreset", id(1), preset10},
      {"framing preset 2 of 1", "recallFramingPreset", id(1), presetNumber2},
      {"unknown data source", "goToDataRow", std::nullopt, unknownRow},
      {"data verb without source", "nextDataRow", std::nullopt, {}},
      {"effect on Program without effect",
       "enableVideoEffect",
       AutomationAction::programTargetID(),
       {}},
      {"effect on an audio device", "toggleVideoEffect", id(3), blur},
      {"unknown layer", "showCompositeLayer", id(4), unknownLayer},
      {"gain not finite", "setGain", id(3), db(nan)},
      {"gain infinite", "setGain", id(3), db(infinity)},
      // The faders reach from -60 to +12 dB; the mixer ignores anything else.
      {"gain above the faders", "setGain", id(3), db(12.5)},
      {"gain below the faders", "setGain", id(3), db(-61)},
      {"mix gain above the faders", "setMixGain", std::nullopt, mixAt(40)},
      {"mix gain without mix", "setMixGain", std::nullopt, mixLevel},
      {"fade of 0 ms", "fade", id(1), ms(0)},
      {"fade of -5 ms", "fade", id(1), ms(-5)},
      {"fade whose nanoseconds overflow", "fade", id(1), ms(9223372036855)},
      {"preview fade of 0 ms", "fadePreview", std::nullopt, ms(0)},
      {"gain on an input without sound", "setGain", id(1), db(-6)},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(resolve(c.verb, c.input, c.parameters, fixture(c.replay))) << c.name;
}

TEST(CompanionCommandResolver, KindsTargetsAndLabels) {
  CompanionParameters none;
  CompanionParameters longest;
  longest.milliseconds = 9223372036854;
  CompanionParameters item1;
  item1.item = 1;
  const auto seconds = [](std::int64_t value) {
    CompanionParameters p;
    p.seconds = value;
    return p;
  };
  CompanionParameters stripGain;
  stripGain.decibels = -6;
  CompanionParameters busB;
  busB.mix = AudioMix::busB;
  busB.decibels = -6;
  CompanionParameters blur;
  blur.effect = InputVideoEffects::Kind::blur;
  CompanionParameters layer;
  layer.layerID = id(41);
  const auto framing = [](std::int64_t ms) {
    CompanionParameters p;
    p.presetNumber = 1;
    p.milliseconds = ms;
    return p;
  };
  CompanionParameters row2;
  row2.dataSourceID = id(60);
  row2.row = 2;
  CompanionParameters zoom;
  zoom.position = 0.25;

  struct Case {
    const char* name;
    std::string verb;
    std::optional<Uuid> input;
    CompanionParameters parameters;
    std::optional<Uuid> target;
    Kind kind;
    std::string label;
  };
  using V = AutomationActionVerb;
  const std::vector<Case> cases = {
      {"cut", "cut", id(1), none, id(1), Kind::Cut{}, label(V::cut) + dot + "Cam 1"},
      {"cutPreview ignores the input", "cutPreview", id(1), none, std::nullopt, Kind::CutPreview{},
       label(V::cutPreview)},
      {"fade of the show's length", "fade", id(1), none, id(1), Kind::Fade{std::nullopt},
       label(V::fade) + dot + "Cam 1"},
      {"longest fade", "fade", id(1), longest, id(1), Kind::Fade{9223372036854},
       label(V::fade) + dot + "Cam 1"},
      {"item 1", "goToItem", id(1), item1, id(1), Kind::GoToItem{0},
       label(V::goToItem) + dot + "Cam 1"},
      {"capture 0 s", "captureReplayClip", std::nullopt, seconds(0), std::nullopt,
       Kind::CaptureReplayClip{1}, label(V::captureReplayClip)},
      {"capture 900 s", "captureReplayClip", std::nullopt, seconds(900), std::nullopt,
       Kind::CaptureReplayClip{300}, label(V::captureReplayClip)},
      {"capture of the show's length", "captureReplayClip", std::nullopt, none, std::nullopt,
       Kind::CaptureReplayClip{std::nullopt}, label(V::captureReplayClip)},
      {"play the selected bucket", "playReplayBucket", std::nullopt, none, std::nullopt,
       Kind::PlayReplayBucket{std::nullopt}, label(V::playReplayBucket)},
      {"gain of a strip", "setGain", id(32), stripGain, id(32), Kind::SetGain{-6},
       label(V::setGain) + dot + "Mics \u00B7 Ch 2"},
      {"gain of bus B", "setMixGain", std::nullopt, busB, std::nullopt,
       Kind::SetMixGain{AudioMix::busB, -6}, label(V::setMixGain) + dot + "Bus B"},
      {"blur on Program", "enableVideoEffect", AutomationAction::programTargetID(), blur,
       AutomationAction::programTargetID(), Kind::EnableVideoEffect{InputVideoEffects::Kind::blur},
       label(V::enableVideoEffect) + " \u00B7 Program \u00B7 Blur"},
      {"blur on an input", "toggleVideoEffect", id(1), blur, id(1),
       Kind::ToggleVideoEffect{InputVideoEffects::Kind::blur},
       label(V::toggleVideoEffect) + dot + "Cam 1" + dot + "Blur"},
      {"a composite's layer", "hideCompositeLayer", id(4), layer, id(4),
       Kind::HideCompositeLayer{id(41)},
       label(V::hideCompositeLayer) + dot + "Split screen \u00B7 Cam 1"},
      {"framing over 20 s", "recallFramingPreset", id(1), framing(20000), id(1),
       Kind::RecallFramingPreset{id(80), std::nullopt, 10000},
       label(V::recallFramingPreset) + " 1 'Wide'" + dot + "Cam 1"},
      {"framing over -5 ms", "recallFramingPreset", id(1), framing(-5), id(1),
       Kind::RecallFramingPreset{id(80), std::nullopt, 0},
       label(V::recallFramingPreset) + " 1 'Wide'" + dot + "Cam 1"},
      {"row 2", "goToDataRow", std::nullopt, row2, std::nullopt, Kind::GoToDataRow{id(60), 1},
       label(V::goToDataRow)},
  };
  for (const auto& c : cases) {
    const auto command = resolve(c.verb, c.input, c.parameters);
    ASSERT_TRUE(command) << c.name;
    EXPECT_EQ(command->action.targetInputID, c.target) << c.name;
    EXPECT_TRUE(command->action.kind == c.kind) << c.name;
    EXPECT_EQ(command->label, c.label) << c.name;
    EXPECT_FALSE(command->action.awaitsVerb || command->action.awaitsSource) << c.name;
    EXPECT_FALSE(command->hotkey) << c.name;
  }
}

TEST(CompanionCommandResolver, EachCommandIsAFreshActionWithTheRequestsFlag) {
  const auto show = fixture();
  const auto first = CompanionCommandResolver::action("cut", id(1), {}, true, show);
  const auto second = CompanionCommandResolver::action("cut", id(1), {}, false, show);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->action.id, second->action.id);
  EXPECT_TRUE(first->withoutAsking);
  EXPECT_FALSE(second->withoutAsking);
}

TEST(AutomationActionKindStarting, EveryVerbStartsAsItsOwnCaseWithTheGivenValues) {
  for (const auto& [verb, text] : EnumStrings<AutomationActionVerb>::values)
    EXPECT_EQ(Kind::starting(verb, 8, id(60)).verb(), verb) << text;
  EXPECT_TRUE(Kind::starting(AutomationActionVerb::captureReplayClip, 8, std::nullopt) ==
              Kind(Kind::CaptureReplayClip{8}));
  EXPECT_TRUE(Kind::starting(AutomationActionVerb::selectDataRow, 8, id(60)) ==
              Kind(Kind::SelectDataRow{id(60), ""}));
  EXPECT_TRUE(Kind::starting(AutomationActionVerb::nudgeCamera, 8, id(60)) ==
              Kind(Kind::NudgeCamera{CameraNudgeDirection::left, 0.5, 500}));
}

}  // namespace
}  // namespace vorlantic
