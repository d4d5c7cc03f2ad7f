#include "control/automation/show_automation_verbs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "control/automation/automation_action_dispatcher.h"
#include "control/automation/automation_event_bus.h"
#include "model/document/show_document.h"
#include "model/show/show.h"
#include "model/tests/document_test_support.h"
#include "model/tests/numbered_values.h"
#include "video/auto_director_controller.h"
#include "video/overlay/overlay_render_state_store.h"
#include "video/show_actions.h"
#include "video/switcher_controller.h"

namespace vorlantic {
namespace {

using documenttesting::Harness;
using ::testing::ElementsAre;
using testsupport::id;

class ShowAutomationVerbsTest : public ::testing::Test {
 protected:
  ShowAutomationVerbsTest() {
    for (const int n : {1, 2}) {
      ShowInput input;
      input.id = id(n);
      input.name = "Input " + std::to_string(n);
      show.inputs.push_back(input);
    }
    show.switcher.programInputID = id(1);
    document->setShow(show);
    switcher = SwitcherController::make(
        show.switcher, [](auto, auto) { return std::shared_ptr<ProgramCadenceEngine>(); });
    switcher->document = document;
    switcher->commandWasSent = [this](SwitcherCommandOrigin origin) { origins.push_back(origin); };
    switcher->automationEventPublisher = [this](AutomationTrigger trigger, const Uuid& input) {
      bus->publish(trigger, input);
    };
    dispatcher->eventBus = bus;
    dispatcher->install(ShowAutomationVerbs::make(controllers()));
    bus->subscribe([this](const AutomationEvent& event) { events.push_back(event); });
  }
  ~ShowAutomationVerbsTest() override { switcher->stop(); }

  ShowAutomationVerbs::Controllers controllers() {
    ShowAutomationVerbs::Controllers made;
    made.show = [this]() -> const Show& { return document->show(); };
    made.switcher = switcher;
    return made;
  }

  void perform(AutomationActionKind kind, const Uuid& target, const AutomationChain& chain) {
    AutomationAction action;
    action.id = Uuid::random();
    action.kind = std::move(kind);
    action.targetInputID = target;
    dispatcher->perform(action, std::nullopt, chain, false);
  }

  Harness harness;
  std::shared_ptr<ShowDocument> document = ShowDocument::make(harness.environment());
  Show show = document->show();
  std::shared_ptr<SwitcherController> switcher;
  std::shared_ptr<AutomationEventBus> bus = std::make_shared<AutomationEventBus>();
  std::shared_ptr<AutomationActionDispatcher> dispatcher =
      std::make_shared<AutomationActionDispatcher>();
  std::vector<SwitcherCommandOrigin> origins;
  std::vector<AutomationEvent> events;
};

TEST_F(ShowAutomationVerbsTest, ACutIsTwoAutomationCommandsWhoseEventsCarryTheChain) {
  AutomationChain chain;
  chain.ruleIDs = {id(9)};
  perform(AutomationActionKind::Cut{}, id(2), chain);
  EXPECT_THAT(origins,
              ElementsAre(SwitcherCommandOrigin::automation, SwitcherCommandOrigin::automation));
  EXPECT_EQ(switcher->currentState().programInputID, id(2));
  EXPECT_THAT(events,
              ElementsAre(AutomationEvent{AutomationTrigger::leftProgram, id(1), chain},
                          AutomationEvent{AutomationTrigger::reachedProgram, id(2), chain}));
}

TEST_F(ShowAutomationVerbsTest, ACutToProgramOrToAnInputNotInTheShowSendsNothing) {
  perform(AutomationActionKind::Cut{}, id(1), {});
  perform(AutomationActionKind::Cut{}, id(7), {});
  EXPECT_TRUE(origins.empty());
}

TEST_F(ShowAutomationVerbsTest, QuestionsAnswerFromTheShowAsItIsNow) {
  const AutomationActionVerbs verbs = ShowAutomationVerbs::make(controllers());
  EXPECT_FALSE(verbs.replayInputID().has_value());
  EXPECT_FALSE(verbs.isMixMuted(AudioMix::busA));
  Show changed = document->show();
  ShowInput replay;
  replay.id = id(5);
  replay.source = ReplayInputSettings{};
  changed.inputs.push_back(replay);
  changed.inputs[0].transformAnimation = InputTransformAnimation{};
  changed.inputs[0].transformAnimation->isEnabled = true;
  changed.audio.mixMutes.values[AudioMix::busA] = true;
  document->setShow(changed);
  EXPECT_EQ(verbs.replayInputID(), id(5));
  EXPECT_TRUE(verbs.isMixMuted(AudioMix::busA));
  EXPECT_TRUE(verbs.isInputTransformAnimationEnabled(id(1)));
  EXPECT_FALSE(verbs.isInputTransformAnimationEnabled(id(2)));
  EXPECT_FALSE(verbs.isOverlayOnAir(id(1)));
  EXPECT_TRUE(verbs.inputExists(id(5)));
  EXPECT_EQ(verbs.currentPreviewInputID(), std::nullopt);
}

TEST_F(ShowAutomationVerbsTest, TakingAnOverlaySwitchesItFromWhereItIs) {
  Show withOverlay = document->show();
  withOverlay.inputs[1].overlayPlacement = InputOverlayPlacement{};
  document->setShow(withOverlay);
  switcher->overlayRenderState = std::make_shared<OverlayRenderStateStore>();
  switcher->overlayTransitions = std::make_shared<OverlayTransitionStore>();
  const auto director = std::make_shared<AutoDirectorController>();
  ShowAutomationVerbs::Controllers made = controllers();
  made.directing = [this, director]() -> std::optional<ShowDirectingController> {
    ShowDirectingController::Environment environment;
    environment.show = [this] { return document->show(); };
    environment.quickOverlayInputID = [] { return std::optional<Uuid>(); };
    environment.setQuickOverlayInputID = [](std::optional<Uuid>) {};
    environment.pendingQuickOverlayPriority = [] { return OverlayPriority{}; };
    environment.commitInputUpdate = [this](const ShowInput& input) {
      return document->updateInput(input).has_value();
    };
    return ShowDirectingController{*switcher, *director, environment};
  };
  const AutomationActionVerbs verbs = ShowAutomationVerbs::make(made);
  verbs.setOverlayOnAir(id(2), true);
  EXPECT_TRUE(verbs.isOverlayOnAir(id(2)));
  // Asked for on air while on air, it goes off: the requested state is not passed on.
  verbs.setOverlayOnAir(id(2), true);
  EXPECT_FALSE(verbs.isOverlayOnAir(id(2)));

  // A rotation of fewer than two inputs cannot run.
  verbs.toggleAutoDirector();
  EXPECT_FALSE(director->isRunning());
}

}  // namespace
}  // namespace vorlantic
