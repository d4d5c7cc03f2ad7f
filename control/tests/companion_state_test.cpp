#include "control/surfaces/companion_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "control/surfaces/companion_state_builder.h"
#include "control/surfaces/control_conditions.h"
#include "model/show/show.h"
#include "model/tests/numbered_values.h"

namespace vorlantic {
namespace {

using nlohmann::json;
using testsupport::id;

CompanionState filled() {
  CompanionState s;
  s.show = "Show";
  s.transition = "fade";
  CompanionState::Input input;
  input.id = id(1);
  input.gainDecibels = -3;
  input.overlayFields = std::vector<CompanionState::OverlayField>{
      {"score", "Score", "number", CompanionState::OverlayField::Value{3.0}, {}, {}, {}, {}},
      {"live", "Live", "boolean", CompanionState::OverlayField::Value{true}, {}, {}, {}, true}};
  s.inputs = {input};
  s.strips = {{id(31), id(1), "Mics \u00B7 Ch 1", 1, -2}};
  s.dataSources = {{id(60), "Scores", std::vector<std::string>{"a"}, 3, 1,
                    std::map<std::string, std::string>{{"a", "x"}}}};
  s.mixes = CompanionState::Mixes{{{AudioMix::busB, -6}, {AudioMix::master, 0}}};
  CompanionState::StreamHealth stream;
  stream.destinations = {{id(70), "Main", "reconnecting", 2, "refused"},
                         {id(71), "Backup", "publishing", {}, {}}};
  s.stream = stream;
  s.recording = CompanionState::RecordingHealth{4};
  return s;
}

json parsed(const CompanionState& state) {
  const auto text = state.encoded();
  EXPECT_TRUE(text);
  return text ? json::parse(*text) : json();
}

TEST(CompanionState, VersionOneHearsNothingItDoesNotKnow) {
  const auto s = filled();
  struct Case {
    std::int64_t version;
    const char* type;
    bool trimmed;
  };
  for (const auto& c : std::vector<Case>{{2, "state", false},
                                         {3, "state", false},
                                         {1, "companionState", true},
                                         {0, "companionState", true},
                                         {-4, "companionState", true}}) {
    const auto j = parsed(s.spoken(c.version));
    EXPECT_EQ(j["type"], c.type) << c.version;
    EXPECT_EQ(j["protocol"], c.version);
    for (const char* key : {"transition", "mixes", "stream", "recording"})
      EXPECT_EQ(j.contains(key), !c.trimmed) << key << " " << c.version;
    EXPECT_EQ(j["inputs"][0].contains("gainDecibels"), !c.trimmed);
    EXPECT_EQ(j["inputs"][0].contains("overlayFields"), !c.trimmed);
    EXPECT_EQ(j["strips"][0].contains("gainDecibels"), !c.trimmed);
    EXPECT_EQ(j["dataSources"][0].size(), c.trimmed ? 2u : 6u);
  }
  EXPECT_EQ(s.type, "companionState");  // the record spoken from is left as it was
  EXPECT_TRUE(s.transition);
}

TEST(CompanionState, MembersAreWrittenAsClientsReadThem) {
  const auto j = parsed(filled().spoken(2));
  EXPECT_EQ(j["mixes"], json::parse(R"({"master":0.0,"busB":-6.0})"));
  EXPECT_EQ(j["inputs"][0]["overlayFields"][0]["value"], 3);
  EXPECT_TRUE(j["inputs"][0]["overlayFields"][0]["value"].is_number());
  EXPECT_EQ(j["inputs"][0]["overlayFields"][1]["value"], true);
  EXPECT_FALSE(j["inputs"][0]["overlayFields"][0].contains("bound"));
  EXPECT_EQ(j["stream"]["destinations"][0]["attempt"], 2);
  EXPECT_EQ(j["stream"]["destinations"][0]["reason"], "refused");
  EXPECT_FALSE(j["stream"]["destinations"][1].contains("attempt"));
  EXPECT_FALSE(j["stream"]["destinations"][1].contains("reason"));
  EXPECT_EQ(j["inputs"][0]["id"], id(1).string());  // upper-case hyphenated text

  CompanionState empty;
  empty.mixes = CompanionState::Mixes{};
  const auto e = parsed(empty);
  EXPECT_EQ(e["mixes"], json::object());
  for (const char* key : {"inputs", "strips", "layers", "buses", "hotkeys", "muted"})
    EXPECT_EQ(e[key], json::array()) << key;
  EXPECT_FALSE(e.contains("program"));
  EXPECT_FALSE(e.contains("preview"));
  EXPECT_FALSE(parsed(CompanionState{}).contains("mixes"));
}

TEST(CompanionState, ANumberThatIsNotFiniteFailsTheWholeEncoding) {
  for (const double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
    auto s = filled();
    s.inputs[0].gainDecibels = bad;
    EXPECT_FALSE(s.encoded());
    s = filled();
    s.mixes->decibels[AudioMix::busC] = bad;
    EXPECT_FALSE(s.encoded());
    s = filled();
    s.inputs[0].overlayFields->at(0).maximum = bad;
    EXPECT_FALSE(s.encoded());
  }
}

TEST(CompanionState, AChangeOnlyInVersionTwoMembersLeavesTheVersionOneFormEqual) {
  auto before = filled();
  auto after = before;
  after.stream->elapsedSeconds += 1;
  EXPECT_NE(before.spoken(2), after.spoken(2));
  EXPECT_EQ(before.spoken(1), after.spoken(1));
}

// Inputs: 1 a camera-like image without effects, 2 an audio device split on channel 3
// (strips 21 and 22), 3 a muted image.
Show builderShow() {
  Show show;
  show.name = "Builder";
  ShowInput image;
  image.id = id(1);
  image.name = "Cam";
  image.source = ImageInputSettings{};
  ShowInput mics;
  mics.id = id(2);
  mics.name = "Mics";
  mics.source = AudioDeviceInputSettings{};
  mics.audio.channelSelection.firstChannel = 3;
  mics.audio.split = InputAudioSplit{};
  mics.audio.split->isEnabled = true;
  mics.audio.split->firstStripID = id(21);
  mics.audio.split->stripID = id(22);
  mics.audio.isMuted = true;  // the first strip only
  ShowInput muted;
  muted.id = id(3);
  muted.name = "Slides";
  muted.source = ImageInputSettings{};
  muted.audio.isMuted = true;
  show.inputs = {image, mics, muted};
  ShowControlMapping on;
  on.id = id(50);
  on.name = "  Go  ";
  ShowControlMapping off = on;
  off.id = id(51);
  off.isEnabled = false;
  show.controlMappings = {on, off};
  return show;
}

CompanionState built(const Show& show, ControlRunningFacts running = {}) {
  return CompanionStateBuilder::state(show, ControlConditions::webRemote(show, running), {});
}

TEST(CompanionStateBuilder, StripsMutesBusesEffectsAndHotkeys) {
  const auto show = builderShow();
  const auto s = built(show);
  ASSERT_EQ(s.strips.size(), 2u);
  EXPECT_EQ(s.strips[0].name, "Mics \u00B7 Ch 3");
  EXPECT_EQ(s.strips[1].name, "Mics \u00B7 Ch 4");
  EXPECT_EQ(s.strips[1].strip, 2);
  // The split input is not muted as a whole; its first strip is, listed after the inputs.
  EXPECT_EQ(s.muted, (std::vector<Uuid>{id(3), id(21)}));
  ASSERT_EQ(s.buses.size(), 2u);
  EXPECT_EQ(s.buses[0].id, "busA");
  EXPECT_EQ(s.buses[0].letter, "A");
  ASSERT_TRUE(s.mixes);
  EXPECT_EQ(s.mixes->decibels.size(), 3u);
  EXPECT_FALSE(s.inputs[1].videoFX);
  EXPECT_EQ(s.inputs[0].videoFX, std::vector<std::string>{});
  EXPECT_FALSE(s.inputs[0].color || s.inputs[0].idleColor);
  EXPECT_FALSE(s.inputs[0].gainDecibels);  // an image makes no sound
  ASSERT_EQ(s.hotkeys.size(), 1u);
  EXPECT_EQ(s.hotkeys[0].name, "Go");
  EXPECT_FALSE(s.hotkeys[0].isActive);   // no steps: a cut without target has no light
  EXPECT_TRUE(s.replayBuckets.empty());  // the show defines a bucket but has no replay input
  EXPECT_FALSE(s.selectedReplayBucket);
  ASSERT_TRUE(s.programPicture);
  EXPECT_EQ(s.programPicture->id, AutomationAction::programTargetID());
  EXPECT_TRUE(s.encoded());
}

TEST(CompanionStateBuilder, ABusColourAndADeclaredBus) {
  auto show = builderShow();
  show.audio.buses = std::vector<AudioBusSettings>{{AudioMix::busC, "Stage", std::nullopt}};
  const auto s = built(show);
  ASSERT_EQ(s.buses.size(), 1u);
  EXPECT_EQ(s.buses[0].name, "Stage");
  EXPECT_EQ(s.buses[0].color.size(), 7u);
  EXPECT_EQ(s.mixes->decibels.size(), 4u);
  EXPECT_TRUE(s.mixes->decibels.contains(AudioMix::busC));
}

TEST(ControlAPIStateBuilder, KeyLights) {
  const auto show = builderShow();
  ControlRunningFacts running;
  running.programInputID = id(1);
  const auto c = ControlConditions::surface(show, running);
  using K = AutomationActionKind;
  struct Case {
    const char* name;
    std::optional<Uuid> target;
    K kind;
    std::optional<bool> light;
  };
  const std::vector<Case> cases = {
      {"cut without target", std::nullopt, K::Cut{}, std::nullopt},
      {"cut of the input on Program", id(1), K::Cut{}, true},
      {"cut of another input", id(3), K::Cut{}, false},
      {"stop the show", std::nullopt, K::StopTheShow{}, false},
      {"a strip's mute", id(21), K::ToggleMute{}, true},
      {"the other strip's mute", id(22), K::ToggleMute{}, false},
      {"Program's effect", AutomationAction::programTargetID(),
       K::ToggleVideoEffect{InputVideoEffects::Kind::blur}, false},
      {"an effect of an input without effects", id(1),
       K::DisableVideoEffect{InputVideoEffects::Kind::blur}, false},
      {"an effect without target", std::nullopt,
       K::EnableVideoEffect{InputVideoEffects::Kind::blur}, std::nullopt},
      {"a removed framing preset", id(1), K::RecallFramingPreset{id(80), std::nullopt, 0},
       std::nullopt},
      {"select a bucket without replay input", std::nullopt, K::SelectReplayBucket{id(90)}, false},
      {"a fade to preview", std::nullopt, K::FadePreview{}, std::nullopt},
  };
  for (const auto& test : cases) {
    AutomationAction action;
    action.targetInputID = test.target;
    action.kind = test.kind;
    EXPECT_EQ(ControlAPIStateBuilder::isActive(action, c), test.light) << test.name;
  }
  EXPECT_FALSE(c.areTransformAnimationsEnabled);  // the switch is on but nothing animates
}

TEST(ControlConditions, TransitionsAndReplayFacts) {
  const auto show = builderShow();
  ControlRunningFacts running;
  running.isTransitioning = true;
  running.transitionButton = SwitcherTransitionButton::manual;
  running.replayClipCounts = {{show.replay.buckets[0].id, 0}};
  auto w = ControlConditions::webRemote(show, running);
  EXPECT_TRUE(w.isTransitioning);
  EXPECT_FALSE(w.runningTransition);
  EXPECT_TRUE(w.replayBucketsWithClips.empty());
  running.transitionButton = SwitcherTransitionButton::fade2;
  running.replayClipCounts = {{show.replay.buckets[0].id, 2}};
  w = ControlConditions::webRemote(show, running);
  EXPECT_EQ(w.runningTransition, "fade2");
  EXPECT_EQ(w.replayBucketsWithClips.size(), 1u);
}

TEST(ControlLiveFacts, DataRowsAndOverlayValuesAreCut) {
  ControlLiveFacts::DataSnapshot snapshot;
  snapshot.table.fields = {"name", "score"};
  DataRow row;
  row.values = {{"name", DataValue::text(std::string(250, 'x'))}, {"score", DataValue::absent()}};
  snapshot.table.rows = {row};
  snapshot.selectedRowIndex = 0;
  auto source = ControlLiveFacts::dataSource({id(60), "Scores", {}, {}, {}, {}}, snapshot);
  EXPECT_EQ(source.currentRow, 1);
  ASSERT_TRUE(source.values);
  EXPECT_EQ(source.values->at("name").size(), 200u);
  EXPECT_FALSE(source.values->contains("score"));
  snapshot.selectedRowIndex = 5;
  source = ControlLiveFacts::dataSource({id(60), "Scores", {}, {}, {}, {}}, snapshot);
  EXPECT_TRUE(source.columns && source.rowCount);
  EXPECT_FALSE(source.currentRow || source.values);
  EXPECT_FALSE(ControlLiveFacts::dataSource({id(60), "Scores", {}, {}, {}, {}}, {}).columns);

  ShowInput overlay;
  overlay.source = LocalHTMLOverlaySettings{};
  LocalHTMLOverlayParameterDefinition text;
  text.id = "title";
  text.defaultValue = OverlayParameterValue::text(std::string(250, 'y'));
  LocalHTMLOverlayParameterDefinition image;
  image.id = "logo";
  image.kind = LocalHTMLOverlayParameterDefinition::Kind::image;
  image.defaultValue = OverlayParameterValue::image("/tmp/logo.png");
  const auto fields = ControlLiveFacts::overlayFields(overlay, std::vector{text, image});
  ASSERT_TRUE(fields);
  EXPECT_EQ(std::get<std::string>(fields->at(0).value->value).size(), 200u);
  EXPECT_FALSE(fields->at(1).value);
  EXPECT_EQ(fields->at(1).kind, "image");
  EXPECT_FALSE(ControlLiveFacts::overlayFields(ShowInput{}, std::vector{text}));
}

}  // namespace
}  // namespace vorlantic
