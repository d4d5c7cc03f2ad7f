#include "control/web_remote/web_remote_state_builder.h"

#include <gtest/gtest.h>

#include "model/input/show_input.h"
#include "model/tests/numbered_values.h"

namespace vorlantic {
namespace {

using testsupport::id;
using K = AutomationActionKind;

ShowControlMapping mapping(std::string name, std::vector<std::pair<std::optional<Uuid>, K>> steps) {
  ShowControlMapping made;
  made.id = id(50);
  made.name = std::move(name);
  for (auto& [target, kind] : steps) {
    AutomationAction action;
    action.targetInputID = target;
    action.kind = kind;
    made.steps.push_back(HotkeyStep{action, 0});
  }
  return made;
}

TEST(WebRemoteStateBuilder, HotkeyNames) {
  ShowInput cam;
  cam.id = id(1);
  cam.name = "Cam";
  const std::map<Uuid, ShowInput> inputs{{id(1), cam}};
  const std::vector<AudioBusSettings> buses{{AudioMix::busB, "Stage", std::nullopt}};
  const std::string cut(operatorLabel(AutomationActionVerb::cut));
  const std::string mute(operatorLabel(AutomationActionVerb::toggleMixMute));
  const std::string effect(operatorLabel(AutomationActionVerb::toggleVideoEffect));
  struct Case {
    ShowControlMapping mapping;
    std::string name;
  };
  const std::vector<Case> cases = {
      {mapping(" \t\u00A0Go\u2003 ", {}), "Go"},
      {mapping("\n", {{id(1), K::Cut{}}}), "\n"},  // a line break is not trimmed
      {mapping("  ", {{id(1), K::Cut{}}}), cut + " \u00B7 Cam"},
      {mapping("", {{id(1), K::Cut{}}, {id(1), K::Cut{}}, {id(1), K::Cut{}}}),
       cut + " \u00B7 Cam and 2 more"},
      {mapping("", {{id(9), K::Cut{}}}), cut},
      {mapping("", {{std::nullopt, K::ToggleMixMute{AudioMix::busB}}}), mute + " \u00B7 Stage"},
      {mapping("", {{AutomationAction::programTargetID(),
                     K::ToggleVideoEffect{InputVideoEffects::Kind::blur}}}),
       effect + " \u00B7 Program"},
      {mapping("", {}), cut},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WebRemoteStateBuilder::name(c.mapping, inputs, buses), c.name);
}

TEST(WebRemoteStateBuilder, QuestionsOnlyWhileSomethingWouldStop) {
  WebRemoteConditions idle;
  WebRemoteConditions busy;
  busy.surface.isStreaming = true;
  busy.surface.isRecording = true;
  busy.surface.isRecordingInputs = true;
  busy.surface.isNDIOutputRunning = true;
  busy.ndiConnectionCount = 2;
  busy.lastReplayClipName = "clip-1.mov";
  busy.selectedReplayClipName = "clip-2.mov";
  busy.surface.selectedReplayBucketID = id(90);
  busy.replayBucketsWithClips = {{id(90), ReplayBucketClearing{"Goals", 3}}};
  busy.surface.enabledStreamDestinationIDs = {id(70)};
  busy.streamDestinationNames = {{id(70), "Main"}, {id(71), "Backup"}};
  const std::vector<K> kinds = {K::ClearReplayBucket{std::nullopt},
                                K::ToggleStreamDestination{id(70)},
                                K::DeleteLastReplayClip{},
                                K::DeleteSelectedReplayClip{},
                                K::ToggleStreaming{},
                                K::ToggleRecording{},
                                K::ToggleInputRecording{},
                                K::ToggleNDIOutput{}};
  for (const auto& kind : kinds) {
    EXPECT_FALSE(WebRemoteStateBuilder::question(kind, idle)) << toString(kind.verb());
    EXPECT_TRUE(WebRemoteStateBuilder::question(kind, busy)) << toString(kind.verb());
  }
  EXPECT_EQ(WebRemoteStateBuilder::question(K::DeleteLastReplayClip{}, busy)->detail,
            "clip-1.mov is removed from its bucket and from disk.");
  EXPECT_EQ(WebRemoteStateBuilder::question(K::ToggleStreamDestination{id(70)}, busy),
            ConfirmationQuestion::stopStreamDestination("Main", true));
  // Switching a disabled destination on asks nothing; nor does Stop the Show here.
  EXPECT_FALSE(WebRemoteStateBuilder::question(K::ToggleStreamDestination{id(71)}, busy));
  EXPECT_FALSE(WebRemoteStateBuilder::question(K::StopTheShow{}, busy));
  busy.ndiConnectionCount = 0;
  EXPECT_FALSE(WebRemoteStateBuilder::question(K::ToggleNDIOutput{}, busy));
}

}  // namespace
}  // namespace vorlantic
