#include "video/switcher_controller.h"

#include <gtest/gtest.h>

#include "model/input/input_kind_change.h"
#include "model/journal/show_journal.h"
#include "model/tests/document_test_support.h"
#include "platform/testing/virtual_time.h"
#include "video/overlay/overlay_render_state_store.h"
#include "video/program/composite_render_configuration_store.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic::switcher_controller_test {
namespace {

using documenttesting::Harness;
using Trigger = std::pair<AutomationTrigger, Uuid>;

std::vector<std::string> journalTexts() {
  std::vector<std::string> texts;
  for (const JournalLine& line : ShowJournal::shared().buffer().drain().lines)
    texts.push_back(line.text);
  return texts;
}

ShowInput videoInput(std::string name) {
  ShowInput input;
  input.id = Uuid::random();
  input.name = std::move(name);
  input.source = ImageInputSettings{};
  return input;
}

class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest() {
    o.overlayPlacement = InputOverlayPlacement{};
    Show show = document->show();
    show.inputs = {a, b, o};
    show.switcher.programInputID = a.id;
    show.switcher.previewInputID = b.id;
    document->setShow(show);
    makeController(show.switcher, noEngine());
    journalTexts();
  }

  static SwitcherController::EngineFactory noEngine() {
    return [](auto, auto) -> std::shared_ptr<ProgramCadenceEngine> {
      throw Error("The Program renderer could not be made.");
    };
  }

  void makeController(const SwitcherSettings& settings, SwitcherController::EngineFactory factory) {
    controller = SwitcherController::make(settings, std::move(factory));
    controller->document = document;
    controller->programMembershipHandler = [this](const std::set<Uuid>& entered,
                                                  const std::set<Uuid>& exited) {
      membership.emplace_back(entered, exited);
    };
    controller->tallyDidChange = [this](const std::set<Uuid>& ids, const SwitcherRuntimeState&) {
      tallies.push_back(ids);
    };
    controller->automationEventPublisher = [this](AutomationTrigger trigger, const Uuid& id) {
      triggers.emplace_back(trigger, id);
    };
    controller->commandWasSent = [this](SwitcherCommandOrigin origin) {
      origins.push_back(origin);
    };
    controller->overlayDidGoOffAir = [this](const Uuid& id) { offAir.push_back(id); };
    controller->overlayOnAirDidChange = [this](const Uuid& id, bool on) {
      onAirChanges.emplace_back(id, on);
    };
  }

  SwitcherRuntimeState state() const { return controller->currentState(); }
  void clearRecords() {
    membership.clear();
    tallies.clear();
    triggers.clear();
    origins.clear();
    journalTexts();
  }

  Harness harness;
  std::shared_ptr<ShowDocument> document = ShowDocument::make(harness.environment());
  ShowInput a = videoInput("Camera A"), b = videoInput("Camera B"), o = videoInput("Lower third");
  std::shared_ptr<SwitcherController> controller;
  std::vector<std::pair<std::set<Uuid>, std::set<Uuid>>> membership;
  std::vector<std::set<Uuid>> tallies;
  std::vector<Trigger> triggers;
  std::vector<SwitcherCommandOrigin> origins;
  std::vector<Uuid> offAir;
  std::vector<std::pair<Uuid, bool>> onAirChanges;
};

TEST_F(ControllerTest, StartsStoppedWithTheStoredSelections) {
  EXPECT_EQ(state().programInputID, a.id);
  EXPECT_EQ(state().previewInputID, b.id);
  // The failed renderer: its description is the status, and commands still work.
  EXPECT_EQ(controller->currentStatus(), "The Program renderer could not be made.");
  EXPECT_EQ(controller->engine(), nullptr);
  EXPECT_EQ(SwitcherProgramChangeJournalEntry::text(std::nullopt, "B"),
            "Program: nothing \u2192 B");
}

TEST_F(ControllerTest, ACutSwitchesAndTellsEverybody) {
  controller->send(SwitcherCommand::Cut{}, SwitcherCommandOrigin::operator_);
  EXPECT_EQ(state().programInputID, b.id);
  EXPECT_EQ(state().previewInputID, a.id);
  EXPECT_EQ(origins, std::vector{SwitcherCommandOrigin::operator_});
  EXPECT_EQ(triggers, (std::vector<Trigger>{{AutomationTrigger::leftProgram, a.id},
                                            {AutomationTrigger::reachedProgram, b.id}}));
  ASSERT_EQ(membership.size(), 1u);
  EXPECT_EQ(membership[0].first, std::set{b.id});
  EXPECT_EQ(membership[0].second, std::set{a.id});
  EXPECT_EQ(tallies, (std::vector<std::set<Uuid>>{{a.id, b.id}}));
  EXPECT_EQ(journalTexts(), std::vector<std::string>{"Program: Camera A \u2192 Camera B"});
  EXPECT_EQ(controller->currentStatus(), "Program renderer active");
  EXPECT_EQ(document->show().switcher.programInputID, b.id);
  EXPECT_EQ(document->show().switcher.previewInputID, a.id);
}

TEST_F(ControllerTest, ACutWithAnEmptyPreviewEmptiesProgram) {
  controller->send(SwitcherCommand::SelectPreview{std::nullopt}, SwitcherCommandOrigin::automation);
  clearRecords();
  controller->send(SwitcherCommand::Cut{}, SwitcherCommandOrigin::automation);
  EXPECT_FALSE(state().programInputID);
  EXPECT_EQ(triggers, (std::vector<Trigger>{{AutomationTrigger::leftProgram, a.id}}));
  EXPECT_EQ(journalTexts(), std::vector<std::string>{"Program: Camera A \u2192 nothing"});
}

TEST_F(ControllerTest, TransitionsChangeTallyAtOnceAndProgramAtTheirEnd) {
  const struct {
    SwitcherCommand command;
    std::string status;
  } cases[] = {{SwitcherCommand::Fade{}, "Fade active"},
               {SwitcherCommand::Dip{}, "Dip active"},
               {SwitcherCommand::MoveTBar{0.3}, "T-bar active"}};
  for (const auto& c : cases) {
    makeController(document->show().switcher, noEngine());
    clearRecords();
    controller->send(c.command, SwitcherCommandOrigin::operator_);
    EXPECT_EQ(controller->currentStatus(), c.status);
    EXPECT_EQ(state().programInputID, a.id);
    ASSERT_TRUE(state().transition);
    EXPECT_TRUE(triggers.empty());
    EXPECT_TRUE(journalTexts().empty());
    ASSERT_EQ(membership.size(), 1u);
    EXPECT_EQ(membership[0].first, std::set{b.id});
    EXPECT_TRUE(membership[0].second.empty());
    EXPECT_EQ(tallies.size(), 1u);
  }
}

TEST_F(ControllerTest, ARefusedCommandChangesNothing) {
  const SwitcherRuntimeState before = state();
  controller->send(SwitcherCommand::Fade{SwitcherFadeDuration{0}},
                   SwitcherCommandOrigin::operator_);
  EXPECT_EQ(state(), before);
  EXPECT_EQ(controller->currentStatus(), "Fade duration must be positive; received 0 ms.");
  EXPECT_EQ(origins.size(), 1u);
  EXPECT_TRUE(triggers.empty());
  EXPECT_TRUE(tallies.empty());
  EXPECT_TRUE(membership.empty());
}

TEST_F(ControllerTest, WithoutADocumentOnlyTheDirectorHears) {
  controller->document.reset();
  controller->send(SwitcherCommand::Cut{}, SwitcherCommandOrigin::director);
  EXPECT_EQ(origins, std::vector{SwitcherCommandOrigin::director});
  EXPECT_EQ(controller->currentStatus(), "Program renderer is not attached to a Show");
  EXPECT_EQ(state().programInputID, a.id);
}

TEST_F(ControllerTest, FadeToBlackAndBack) {
  controller->send(SwitcherCommand::ToggleFadeToBlack{}, SwitcherCommandOrigin::operator_);
  EXPECT_EQ(controller->currentStatus(), "Program faded to black");
  EXPECT_EQ(journalTexts(), std::vector<std::string>{"Program: fading to black"});
  controller->send(SwitcherCommand::ToggleFadeToBlack{}, SwitcherCommandOrigin::operator_);
  EXPECT_EQ(controller->currentStatus(), "Program renderer active");
  EXPECT_EQ(journalTexts(), std::vector<std::string>{"Program: returning from black"});
}

TEST_F(ControllerTest, OverlayTakesToggleTheOverlay) {
  controller->overlayRenderState = std::make_shared<OverlayRenderStateStore>();
  controller->send(SwitcherCommand::SelectPreview{o.id}, SwitcherCommandOrigin::operator_);
  EXPECT_EQ(state().previewInputID, o.id);
  clearRecords();
  const SwitcherRuntimeState before = state();

  controller->send(SwitcherCommand::MoveTBar{0.5}, SwitcherCommandOrigin::operator_);
  EXPECT_EQ(state(), before);

  controller->send(SwitcherCommand::Cut{}, SwitcherCommandOrigin::operator_);
  EXPECT_EQ(state(), before);
  EXPECT_TRUE(tallies.empty());
  EXPECT_EQ(controller->currentStatus(), "Overlay on air");
  EXPECT_EQ(journalTexts(), std::vector<std::string>{"Overlay on air: Lower third"});
  EXPECT_EQ(triggers, (std::vector<Trigger>{{AutomationTrigger::overlayIn, o.id}}));
  EXPECT_TRUE(document->show().inputs[2].overlayPlacement->isOnAir);
  // A cut without a package definition: an immediate linear change.
  auto running = controller->overlayRenderState->runningTransition(o.id);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->durationNanoseconds, 0);
  EXPECT_EQ(running->easing, LocalHTMLOverlayTransition::Easing::linear);

  controller->send(SwitcherCommand::Fade{}, SwitcherCommandOrigin::operator_);
  EXPECT_EQ(controller->currentStatus(), "Overlay off air");
  EXPECT_EQ(offAir, std::vector{o.id});
  EXPECT_EQ(onAirChanges, (std::vector<std::pair<Uuid, bool>>{{o.id, true}, {o.id, false}}));
  running = controller->overlayRenderState->runningTransition(o.id);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->durationNanoseconds, 500'000'000);  // the show's Fade 1
  EXPECT_EQ(running->easing, LocalHTMLOverlayTransition::Easing::easeInOut);
}

TEST_F(ControllerTest, APackageDefinitionDecidesTheOverlayTransition) {
  controller->overlayRenderState = std::make_shared<OverlayRenderStateStore>();
  controller->overlayTransitions = std::make_shared<OverlayTransitionStore>();
  LocalHTMLOverlayTransitionDefinition definition;
  definition.enter = {LocalHTMLOverlayTransition::Kind::slide,
                      LocalHTMLOverlayTransition::Direction::bottom, 700, 100,
                      LocalHTMLOverlayTransition::Easing::easeOutCubic};
  controller->overlayTransitions->setDefinition(o.id, definition);
  controller->takeOverlay(o.id, SwitcherCommand::Cut{});
  const auto running = controller->overlayRenderState->runningTransition(o.id);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->durationNanoseconds, 700'000'000);
  EXPECT_EQ(running->delayNanoseconds, 100'000'000);
  EXPECT_DOUBLE_EQ(running->startingPresentation.transform.centerY, 1.5);
  EXPECT_TRUE(origins.empty());  // a take is no command
}

TEST_F(ControllerTest, OverlayRefusals) {
  controller->takeOverlay(a.id, SwitcherCommand::Cut{});
  EXPECT_EQ(controller->currentStatus(), "The selected input is not set to play as an overlay");
  controller->takeOverlay(o.id, SwitcherCommand::Cut{});  // no render state store
  EXPECT_EQ(controller->currentStatus(), "The selected Overlay is no longer available");
  EXPECT_FALSE(document->show().inputs[2].overlayPlacement->isOnAir);
}

TEST_F(ControllerTest, RemovingTheProgramInputClearsItQuietly) {
  clearRecords();
  EXPECT_TRUE(controller->removeInput(a.id));
  EXPECT_FALSE(state().programInputID);
  EXPECT_TRUE(triggers.empty());
  EXPECT_TRUE(journalTexts().empty());
  EXPECT_TRUE(tallies.empty());
  EXPECT_EQ(controller->currentStatus(), "Program renderer active");
  EXPECT_EQ(document->show().inputs.size(), 2u);
}

TEST_F(ControllerTest, AKindChangeLeavingProgram) {
  ShowInputTypeChange::Plan plan;
  plan.input = a;
  plan.input.source = AudioDeviceInputSettings{};
  plan.dropped = {{ShowInputTypeChange::Dropped::LeavesProgram{}}};
  clearRecords();
  controller->changeInputType(plan);
  EXPECT_FALSE(state().programInputID);
  EXPECT_EQ(state().previewInputID, b.id);
  EXPECT_TRUE(triggers.empty());
  EXPECT_TRUE(tallies.empty());
}

TEST_F(ControllerTest, AnnounceTally) {
  controller->announceTally();
  EXPECT_EQ(tallies, (std::vector<std::set<Uuid>>{{a.id, b.id}}));
  makeController(SwitcherSettings{}, noEngine());
  tallies.clear();
  controller->announceTally();
  EXPECT_TRUE(tallies.empty());
}

TEST_F(ControllerTest, RendererEventsOfTheCurrentRun) {
  const Uuid run = controller->generation();
  SwitcherRuntimeState done = state();
  done.programInputID = b.id;
  done.previewInputID = a.id;
  ProgramCadenceEvent stale;
  stale.state = done;
  controller->handle(stale, Uuid::random());
  EXPECT_EQ(state().programInputID, a.id);

  ProgramCadenceEvent event;
  event.state = done;
  event.persistSelections = true;
  event.status = "Program renderer active";
  event.diagnostics = ProgramCadenceDiagnostics{10, 2, {500, 9000, 1, 7}};
  controller->timerSinceTaken() = {800, 100, 2, 3};
  controller->handle(event, run);
  EXPECT_EQ(state().programInputID, b.id);
  EXPECT_EQ(triggers, (std::vector<Trigger>{{AutomationTrigger::leftProgram, a.id},
                                            {AutomationTrigger::reachedProgram, b.id}}));
  EXPECT_EQ(journalTexts(), std::vector<std::string>{"Program: Camera A \u2192 Camera B"});
  EXPECT_EQ(document->show().switcher.programInputID, b.id);
  EXPECT_EQ(controller->renderedFrameCount().get(), 10u);
  EXPECT_EQ(controller->droppedFrameCount().get(), 2u);
  EXPECT_EQ(controller->timerSinceTaken(), (ProgramTimerReading{800, 9000, 3, 10}));
  EXPECT_EQ(controller->currentStatus(), "Program renderer active");
}

// The hookup with a real renderer ticked by hand, the hub fed with pictures.
class HookupTest : public ControllerTest {
 protected:
  HookupTest() {
    makeController(document->show().switcher, [](auto tap, auto clean) {
      ProgramCadenceEngine::Options options;
      options.ticksByHand = true;
      return ProgramCadenceEngine::make(std::move(tap), std::move(clean), options);
    });
    settings.width = 16;
    settings.height = 8;
    settings.frameRate = {50, 1};
    publish(a.id, {0, 0, 255, 255});
    publish(b.id, {255, 0, 0, 255});
  }
  ~HookupTest() override {
    controller.reset();
    time.runUntilIdle();
  }
  void publish(const Uuid& id, picturetesting::Bgra colour) {
    ++sequence;
    hub->publish({id,
                  MediaStreamKind::video,
                  {MediaTimestamp(std::int64_t(time.now())), MediaDuration(20'000'000), sequence}},
                 LiveVideoFrameSurface::pixelBuffer(picturetesting::solid(16, 8, colour)), false);
  }
  void settle() {
    time.runUntilIdle();
    controller->engine()->waitForEventRelayForTesting();
    time.runUntilIdle();
  }
  void tick() {
    controller->engine()->queue().sync([&] { controller->engine()->tickForTesting(); });
    settle();
    time.fastForwardBy(std::chrono::milliseconds(20));
  }
  picturetesting::Bgra monitorCentre() {
    const auto& frame = controller->programMonitorSource().frame();
    return picturetesting::pixel(*frame->surface.buffer(), 8, 4);
  }

  VirtualTimeEnvironment time;
  std::shared_ptr<LiveVideoFrameStore> hub = LiveVideoFrameStore::make();
  VideoSettings settings;
  std::uint64_t sequence = 0;
};

TEST_F(HookupTest, WithoutAHubConfigureDoesNothing) {
  const std::string before = controller->currentStatus();
  controller->configure(settings);
  EXPECT_EQ(controller->currentStatus(), before);
}

TEST_F(HookupTest, ARunFeedsTheMonitorAndTheTaps) {
  controller->liveVideoFrames = hub;
  controller->overlayConfigurationStore =
      std::make_shared<CompositeRenderConfigurationStore>(document->show());
  controller->overlayRenderState = std::make_shared<OverlayRenderStateStore>();
  controller->configure(settings);
  EXPECT_EQ(controller->currentStatus(), "Warming Program renderer\u2026");
  settle();
  EXPECT_EQ(controller->currentStatus(), "Program renderer active");
  ASSERT_TRUE(controller->programMonitorSource().frame());
  EXPECT_EQ(monitorCentre(), (picturetesting::Bgra{0, 0, 255, 255}));  // the warm-up frame
  EXPECT_EQ(controller->renderedFrameCount().get(), 1u);

  auto program = controller->programOutputTap()->attach(8).queue;
  tick();
  tick();
  controller->send(SwitcherCommand::Cut{}, SwitcherCommandOrigin::operator_);
  tick();
  tick();
  EXPECT_EQ(monitorCentre(), (picturetesting::Bgra{255, 0, 0, 255}));
  std::vector<std::uint64_t> sequenceNumbers;
  while (auto frame = program->dequeue()) sequenceNumbers.push_back(frame->timing.sequenceNumber);
  EXPECT_EQ(sequenceNumbers, (std::vector<std::uint64_t>{1, 2, 3}));

  // An overlay taken on air shows over Program through the overlay layers.
  publish(o.id, {0, 255, 0, 255});
  controller->takeOverlay(o.id, SwitcherCommand::Cut{});
  controller->overlayConfigurationStore->update(document->show());
  tick();
  tick();
  EXPECT_EQ(monitorCentre(), (picturetesting::Bgra{0, 255, 0, 255}));

  const auto still = controller->programSwitchedPictureFrame();
  ASSERT_TRUE(still);
  EXPECT_EQ(still->descriptor.sourceID.string(), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(still->descriptor.timing.duration, MediaDuration());

  controller->stop();
  EXPECT_EQ(controller->currentStatus(), "Program renderer stopped");
  EXPECT_FALSE(controller->programMonitorSource().frame());
  settle();
  EXPECT_FALSE(controller->programMonitorSource().frame());  // the old run's events dropped
}

}  // namespace
}  // namespace vorlantic::switcher_controller_test
