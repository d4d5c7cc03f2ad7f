#include "app/engine/show_editor_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/engine/operator_runtime_synchronization_view.h"
#include "app/tests/engine_fixtures.h"
#include "audio/engine/live/live_audio_output_controller.h"
#include "control/automation/automation_action_dispatcher.h"
#include "control/automation/automation_activity_store.h"
#include "control/automation/automation_engine.h"
#include "control/automation/automation_event_bus.h"
#include "control/automation/automation_event_relay.h"
#include "control/automation/hotkey_sequencer.h"
#include "control/cameras/cam_control_center.h"
#include "control/cameras/cam_tally_server.h"
#include "control/surfaces/control_trigger_router.h"
#include "model/tests/document_test_support.h"
#include "model/tests/numbered_values.h"
#include "outputs/ndi/ndi_output_controller.h"
#include "outputs/recording/input_recording_controller.h"
#include "outputs/recording/recording_output_controller.h"
#include "outputs/streaming/stream_output_controller.h"
#include "platform/main_queue.h"
#include "sources/framework/operator_source_coordinator.h"
#include "video/hub/live_video_frame_store.h"

namespace vorlantic {
namespace show_editor_runtime_test {
namespace {

using enginetesting::EngineHarness;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::id;

ShowInput camera(int n, const std::string& name) {
  ShowInput input;
  input.id = id(n);
  input.name = name;
  input.source = UVCInputSettings{"usb-cam-" + std::to_string(n), std::nullopt, std::nullopt};
  return input;
}

Show showWith(std::vector<ShowInput> inputs) {
  Show show = Show::new_(id(900));
  show.name = "Evening news";
  show.inputs = std::move(inputs);
  return show;
}

class EngineTest : public ::testing::Test {
 protected:
  EngineHarness harness;
};

TEST_F(EngineTest, AnEmptyShowStillJournalsItsBlockAndStartsNothing) {
  const auto engine = harness.make(showWith({}));
  const auto texts = harness.journalTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_THAT(texts.front(), HasSubstr("Show opened: Evening news"));
  EXPECT_EQ(engine->statisticsSampler, nullptr);
  EXPECT_FALSE(engine->liveAudioOutput->isRunning().get());
  EXPECT_FALSE(engine->streamOutput->isRunning());
  EXPECT_EQ(engine->sourceCoordinator->runtime(id(1)), nullptr);
}

TEST_F(EngineTest, TheNDIDiscoveryLineOfTheBlockReadsTheDefaultsAndNDIsOwnFile) {
  harness.defaults.setStringList("ndiExtraAddresses", {"10.0.0.5", "junk"});
  const auto engine = harness.make(showWith({}));
  EXPECT_THAT(harness.journalTexts(), Contains("NDI extra addresses: 10.0.0.5"));
}

TEST_F(EngineTest, TheOutputsShareOneRegistry) {
  const auto engine = harness.make(showWith({}));
  const auto& registry = engine->streamOutput->liveOutputs();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(engine->recordingOutput->liveOutputs(), registry);
  EXPECT_EQ(engine->inputRecording->liveOutputs(), registry);
  EXPECT_EQ(engine->ndiOutput->liveOutputs(), registry);
}

TEST_F(EngineTest, ThePresentationHoldIsTheMixGraceAndNothingOnceTheAudioOutputIsGone) {
  auto engine = harness.make(showWith({camera(1, "Cam 1")}));
  const std::shared_ptr<LiveVideoFrameStore> hub = engine->liveVideoFrames;
  std::function<MediaDuration()> hold;
  {
    std::lock_guard guard(hub->presentationHold().lock);
    hold = hub->presentationHold().provider;
  }
  ASSERT_TRUE(hold);
  EXPECT_EQ(engine->liveAudioOutput->mixGraceMilliseconds(), 80);
  EXPECT_EQ(hold().nanoseconds(), 80'000'000);
  // Nothing but the engine keeps the audio output.
  engine.reset();
  EXPECT_EQ(hold().nanoseconds(), 0);
}

TEST_F(EngineTest, LazyModelsAreMadeOnceAndApart) {
  const auto engine = harness.make(showWith({}));
  EXPECT_FALSE(engine->hasTessarine());
  const auto first = engine->tessarine();
  EXPECT_EQ(engine->tessarine(), first);
  EXPECT_FALSE(engine->hasPlenavoOutputs());
  EXPECT_FALSE(engine->hasCutMarks());
  EXPECT_FALSE(engine->hasWebRemoteRelay());
  EXPECT_EQ(engine->cutMarks(), engine->cutMarks());
  EXPECT_FALSE(engine->hasPlenavoOutputs());
}

TEST_F(EngineTest, TallyReachesRuntimesSessionsAndThePhoneServerEvenWithoutARuntime) {
  const auto engine = harness.make(showWith({camera(1, "Cam 1")}));
  engine->sourceCoordinator->startEligibleSources(0);
  MainQueue::shared().runUntilIdle();
  ASSERT_EQ(harness.sessions.size(), 1u);

  SwitcherRuntimeState state;
  state.previewInputID = id(1);
  engine->switcher->tallyDidChange({id(1), id(7)}, state);
  EXPECT_THAT(harness.sessions[0]->tallies, ElementsAre(std::pair{false, true}));
  EXPECT_EQ(engine->camTally->lastTallyChange(), (std::set<Uuid>{id(1), id(7)}));
}

TEST_F(EngineTest, APTZCommandReachesOnlyARuntimeThatHasASession) {
  const auto engine = harness.make(showWith({camera(1, "Cam 1")}));
  engine->camControl->sendPTZ(id(1), PTZCommand{});  // not started: dropped
  engine->camControl->sendPTZ(id(5), PTZCommand{});  // no such input
  engine->sourceCoordinator->startEligibleSources(0);
  MainQueue::shared().runUntilIdle();
  ASSERT_EQ(harness.sessions.size(), 1u);
  EXPECT_EQ(harness.sessions[0]->ptzCommands, 0);
  engine->camControl->sendPTZ(id(1), PTZCommand{});
  EXPECT_EQ(harness.sessions[0]->ptzCommands, 1);

  engine->camTally->phonePresenceChanged(id(1), true);
  EXPECT_THAT(harness.sessions[0]->phonePresence, ElementsAre(true));
}

TEST_F(EngineTest, ALowBatteryLineNamesThePhoneOnceTheCoordinatorIsGone) {
  const auto engine = harness.make(showWith({camera(1, "Cam 1")}));
  harness.journalTexts();
  engine->camControl->batteryLow(id(1), CamBattery{15, false});
  engine->sourceCoordinator.reset();
  engine->camControl->batteryLow(id(1), CamBattery{15, false});
  EXPECT_THAT(harness.journalTexts(), ElementsAre("Cam 1: phone battery at 15%, not charging",
                                                  "A phone: phone battery at 15%, not charging"));
}

TEST_F(EngineTest, AFiredRuleIsCountedAndJournalled) {
  const auto engine = harness.make(showWith({camera(1, "Cam 1")}));
  harness.journalTexts();
  engine->automations->ruleDidFire(id(1), id(7), "");
  engine->automations->ruleDidFire(id(1), id(8), "Open");
  engine->automations->ruleDidFire(id(6), id(8), "Open");
  EXPECT_TRUE(engine->automationActivity->input(id(1))->isFiring());
  EXPECT_THAT(harness.journalTexts(),
              ElementsAre("An automation rule fired for Cam 1", "Rule \"Open\" fired for Cam 1",
                          "Rule \"Open\" fired for input"));
}

TEST_F(EngineTest, AutomationTriggersFromTheSwitcherAndSessionsReachTheBus) {
  const auto engine = harness.make(showWith({camera(1, "Cam 1")}));
  std::vector<std::pair<AutomationTrigger, Uuid>> seen;
  engine->automationEvents->subscribe(
      [&](const AutomationEvent& event) { seen.emplace_back(event.trigger, event.inputID); });
  engine->switcher->automationEventPublisher(AutomationTrigger::reachedProgram, id(1));
  engine->automationEventRelay->handler(AutomationTrigger::leftProgram, id(1));
  EXPECT_THAT(seen, ElementsAre(std::pair{AutomationTrigger::reachedProgram, id(1)},
                                std::pair{AutomationTrigger::leftProgram, id(1)}));
  EXPECT_EQ(engine->automationEvents->subscribers().size(), 2u);  // the engine and this test
}

TEST_F(EngineTest, TheHotkeySequencerPerformsThroughTheDispatcherWhileItExists) {
  Show show = showWith({});
  show.controlMappings.resize(2);
  const auto engine = harness.make(show);
  EXPECT_EQ(engine->controlTriggers->mappings.size(), 2u);
  EXPECT_EQ(engine->hotkeySequencer->mappings().size(), 2u);
  EXPECT_EQ(engine->controlTriggers->sequencer, engine->hotkeySequencer);
  int cuts = 0;
  AutomationActionVerbs verbs;
  verbs.inputExists = [](const Uuid&) { return true; };
  verbs.cut = [&](const Uuid&) { ++cuts; };
  engine->automationDispatcher->install(verbs);
  engine->hotkeySequencer->perform()(AutomationAction{}, id(1), false);
  EXPECT_EQ(cuts, 1);
  const auto perform = engine->hotkeySequencer->perform();
  engine->automationDispatcher.reset();
  engine->controlTriggers.reset();
  engine->automations.reset();
  perform(AutomationAction{}, id(1), false);  // gone: nothing happens
}

TEST_F(EngineTest, TheSynchronizationViewSkipsTheStateItFindsOnAppearing) {
  documenttesting::Harness documents;
  const auto document = ShowDocument::make(documents.environment());
  Show show = showWith({camera(1, "Cam 1"), camera(2, "Cam 2")});
  document->setShow(show);
  const auto engine = harness.make(show);
  engine->switcher->document = document;
  std::vector<SwitcherRuntimeState> updates;
  const Subscription watch = OperatorRuntimeSynchronizationView{
      engine->switcher, [&](const SwitcherRuntimeState& state) {
        updates.push_back(state);
      }}.appear();
  MainQueue::shared().runUntilIdle();
  EXPECT_TRUE(updates.empty());
  engine->switcher->send(SwitcherCommand::SelectPreview{id(2)}, SwitcherCommandOrigin::operator_);
  MainQueue::shared().runUntilIdle();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].previewInputID, id(2));
}

TEST_F(EngineTest, ObservingTheControlSurfaceTwiceKeepsOnlyTheSecondSubscriptions) {
  documenttesting::Harness documents;
  const auto document = ShowDocument::make(documents.environment());
  Show show = showWith({camera(1, "Cam 1")});
  document->setShow(show);
  const auto engine = harness.make(show);
  engine->switcher->document = document;
  int told = 0;
  engine->controlSurfaceStateDidChange = [&] { ++told; };
  engine->observeControlSurfaceState(document);
  engine->observeControlSurfaceState(document);
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(told, 0);
  document->setShow(show);
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(told, 1);
  // A Preview change moves the switcher and the document's stored selection.
  engine->switcher->send(SwitcherCommand::SelectPreview{id(1)}, SwitcherCommandOrigin::operator_);
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(told, 3);
  told = 1;
  engine->observeControlSurfaceState(nullptr);
  document->setShow(show);
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(told, 1);
}

TEST_F(EngineTest, RunningFactsWithoutReplayBucketsOrOutputs) {
  Show show = showWith({});
  show.replay.buckets.clear();
  const auto engine = harness.make(show);
  const ControlRunningFacts facts = engine->controlRunningFacts(show, true);
  EXPECT_FALSE(facts.lastReplayClipName);
  EXPECT_FALSE(facts.selectedReplayClipName);
  EXPECT_FALSE(facts.selectedReplayBucketID);
  EXPECT_TRUE(facts.replayClipCounts.empty());
  EXPECT_TRUE(facts.isQuickOverlayUp);
  EXPECT_FALSE(facts.isStreaming || facts.isRecording || facts.isExternalOutputRunning);
  EXPECT_FALSE(facts.isFadedToBlack);
}

TEST_F(EngineTest, FadingUpFromBlackIsNotFadedToBlack) {
  documenttesting::Harness documents;
  const auto document = ShowDocument::make(documents.environment());
  Show show = showWith({camera(1, "Cam 1")});
  document->setShow(show);
  const auto engine = harness.make(show);
  engine->switcher->document = document;
  engine->switcher->send(SwitcherCommand::ToggleFadeToBlack{}, SwitcherCommandOrigin::operator_);
  EXPECT_TRUE(engine->controlRunningFacts(show, false).isFadedToBlack);
  engine->switcher->send(SwitcherCommand::ToggleFadeToBlack{}, SwitcherCommandOrigin::operator_);
  EXPECT_FALSE(engine->controlRunningFacts(show, false).isFadedToBlack);
}

TEST_F(EngineTest, LiveFactsWithoutRunningOutputsHoldNoHealth) {
  Show show = showWith({});
  ShowInput overlay;
  overlay.id = id(3);
  overlay.name = "Lower third";
  overlay.source = LocalHTMLOverlaySettings{};
  show.inputs = {overlay};
  const auto engine = harness.make(show);
  const ControlLiveFacts facts = engine->controlLiveFacts(show);
  EXPECT_FALSE(facts.stream);
  EXPECT_FALSE(facts.recording);
  EXPECT_TRUE(facts.dataSources.empty());
  EXPECT_EQ(facts.overlayDefinitions.count(id(3)), 1u);
}

}  // namespace
}  // namespace show_editor_runtime_test
}  // namespace vorlantic
