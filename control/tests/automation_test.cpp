#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "control/automation/automation_action_dispatcher.h"
#include "control/automation/automation_activity_store.h"
#include "control/automation/automation_engine.h"
#include "control/automation/automation_event_bus.h"
#include "control/automation/automation_task_delay_scheduler.h"
#include "model/input/show_input.h"
#include "model/tests/numbered_values.h"
#include "platform/testing/virtual_time.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testsupport::id;
using Kind = AutomationActionKind;
using T = AutomationTrigger;

AutomationChain chainOf(std::initializer_list<int> numbers) {
  AutomationChain chain;
  for (const int n : numbers) chain.ruleIDs.push_back(id(n));
  return chain;
}

// --- the bus ---

struct BusFixture : ::testing::Test {
  AutomationEventBus bus;
  std::vector<AutomationEvent> seen;
  void SetUp() override {
    bus.subscribe([this](const AutomationEvent& event) { seen.push_back(event); });
  }
};

TEST_F(BusFixture, AnAnnouncementIsGivenToTheFirstMatchingEventOnly) {
  bus.publish(T::reachedProgram, id(1));
  bus.expect(T::reachedProgram, id(1), chainOf({7}));
  bus.expect(T::reachedProgram, id(1), chainOf({8}));  // replaces
  bus.publish(T::leftProgram, id(1));                  // other trigger
  bus.publish(T::reachedProgram, id(2));               // other input
  bus.publish(T::reachedProgram, id(1));
  bus.publish(T::reachedProgram, id(1));
  EXPECT_THAT(seen, ElementsAre(AutomationEvent{T::reachedProgram, id(1), {}},
                                AutomationEvent{T::leftProgram, id(1), {}},
                                AutomationEvent{T::reachedProgram, id(2), {}},
                                AutomationEvent{T::reachedProgram, id(1), chainOf({8})},
                                AutomationEvent{T::reachedProgram, id(1), {}}));
}

TEST(AutomationEventBus, PublishingWithoutSubscribersStillUsesTheAnnouncement) {
  AutomationEventBus bus;
  bus.expect(T::overlayIn, id(1), chainOf({7}));
  bus.publish(T::overlayIn, id(1));
  EXPECT_TRUE(bus.expectations().empty());
}

TEST_F(BusFixture, AHandlerMayPublishAndSubscribeFromInside) {
  std::vector<T> late;
  bus.subscribe([&](const AutomationEvent& event) {
    if (event.trigger != T::reachedProgram) return;
    // Added mid-walk: it sees the events published from now on, not this one.
    bus.subscribe([&](const AutomationEvent& seenLate) { late.push_back(seenLate.trigger); });
    bus.expect(T::leftProgram, id(2), chainOf({9}));
    bus.publish(T::leftProgram, id(2));
  });
  bus.publish(T::reachedProgram, id(1));
  EXPECT_THAT(late, ElementsAre(T::leftProgram));
  // Subscribers run in no set order.
  EXPECT_THAT(seen, UnorderedElementsAre(AutomationEvent{T::leftProgram, id(2), chainOf({9})},
                                         AutomationEvent{T::reachedProgram, id(1), {}}));
}

TEST(AutomationRefusalReason, DepthIsWrittenWithItsCaseName) {
  EXPECT_EQ(AutomationRefusal::Reason::chainDepthExceeded(4).text(),
            "chainDepthExceeded(depth: 4)");
  EXPECT_EQ(AutomationRefusal::Reason::reenteredOwnChain().text(), "reenteredOwnChain");
  EXPECT_EQ(AutomationRefusal::Reason::occurrenceEnded().text(), "occurrenceEnded");
}

TEST(AutomationDelayHandle, CancelledTwiceRunsItsCancellationOnce) {
  int runs = 0;
  AutomationDelayHandle handle([&] { ++runs; });
  handle.cancel();
  handle.cancel();
  EXPECT_EQ(runs, 1);
}

// --- a record of plain closures that writes down what it is asked to do ---

struct Recorder {
  std::vector<std::string> calls;
  std::optional<Uuid> program;
  std::optional<Uuid> preview;
  std::vector<Uuid> removed;
  bool overlayOnAir = false;
  std::optional<bool> effectOn = false;
  std::optional<bool> layerVisible = false;

  AutomationActionVerbs verbs() {
    AutomationActionVerbs v;
    auto note = [this](std::string text) { calls.push_back(std::move(text)); };
    v.inputExists = [this](const Uuid& input) {
      return std::find(removed.begin(), removed.end(), input) == removed.end();
    };
    v.isOnProgram = [this](const Uuid& input) { return program == input; };
    v.currentProgramInputID = [this] { return program; };
    v.currentPreviewInputID = [this] { return preview; };
    v.replayInputID = [] { return std::optional<Uuid>(id(50)); };
    v.cut = [note](const Uuid& t) { note("cut " + t.string()); };
    v.fade = [note](const Uuid& t, std::optional<std::int64_t> ms) {
      note("fade " + t.string() + " " + std::to_string(ms.value_or(-1)));
    };
    v.setPreview = [note](const Uuid& t) { note("setPreview " + t.string()); };
    v.cutPreview = [note] { note("cutPreview"); };
    v.play = [note](const Uuid& t) { note("play " + t.string()); };
    v.pause = [note](const Uuid& t) { note("pause " + t.string()); };
    v.isOverlayOnAir = [this](const Uuid&) { return overlayOnAir; };
    v.setOverlayOnAir = [note](const Uuid& t, bool on) {
      note("setOverlayOnAir " + t.string() + (on ? " true" : " false"));
    };
    v.setMuted = [note](const Uuid& t, bool on) {
      note("setMuted " + t.string() + (on ? " true" : " false"));
    };
    v.isVideoEffectOn = [this](const Uuid&, InputVideoEffects::Kind) { return effectOn; };
    v.setVideoEffectOn = [note](const Uuid& t, InputVideoEffects::Kind, bool on) {
      note("setVideoEffectOn " + t.string() + (on ? " true" : " false"));
    };
    v.isCompositeLayerVisible = [this](const Uuid&, const Uuid&) { return layerVisible; };
    v.setCompositeLayerVisible = [note](const Uuid&, const Uuid&, bool on) {
      note(std::string("setCompositeLayerVisible ") + (on ? "true" : "false"));
    };
    v.recallFramingPreset = [note](const Uuid&, std::optional<Uuid>, const Uuid&, std::int64_t ms) {
      note("recallFramingPreset " + std::to_string(ms));
    };
    v.playReplayBucket = [note](std::optional<Uuid> bucket) {
      note(std::string("playReplayBucket ") + (bucket ? "bucket" : "none"));
    };
    v.selectReplayBucket = [note](const Uuid&) { note("selectReplayBucket"); };
    v.selectAdjacentReplayClip = [note](int step) {
      note("selectAdjacentReplayClip " + std::to_string(step));
    };
    v.selectAdjacentReplayBucket = [note](int step) {
      note("selectAdjacentReplayBucket " + std::to_string(step));
    };
    v.toggleRecording = [note](bool ask) {
      note(std::string("toggleRecording ") + (ask ? "ask" : "no-ask"));
    };
    v.toggleStreaming = [note](bool ask) {
      note(std::string("toggleStreaming ") + (ask ? "ask" : "no-ask"));
    };
    v.stopTheShow = [note] { note("stopTheShow"); };
    v.dataSourceExists = [](const Uuid& source) { return source == id(60); };
    v.selectNextDataRow = [note](const Uuid&) { note("selectNextDataRow"); };
    return v;
  }
};

AutomationAction actionOf(Kind kind, std::optional<Uuid> target = std::nullopt) {
  AutomationAction action;
  action.id = Uuid::random();
  action.kind = std::move(kind);
  action.targetInputID = target;
  return action;
}

struct DispatcherFixture : ::testing::Test {
  std::shared_ptr<AutomationEventBus> bus = std::make_shared<AutomationEventBus>();
  std::shared_ptr<AutomationActionDispatcher> dispatcher =
      std::make_shared<AutomationActionDispatcher>();
  Recorder recorder;
  void SetUp() override {
    dispatcher->eventBus = bus;
    dispatcher->install(recorder.verbs());
  }
  std::vector<std::pair<T, Uuid>> keys() const {
    std::vector<std::pair<T, Uuid>> result;
    for (const auto& [key, chain] : bus->expectations())
      result.emplace_back(key.trigger, key.inputID);
    std::sort(result.begin(), result.end());
    return result;
  }
};

TEST_F(DispatcherFixture, EachKindMakesItsCallsAndAnnouncesItsKeys) {
  const Uuid a = id(1), b = id(2);
  struct Row {
    Kind kind;
    bool overlayOnAir;
    std::vector<std::string> calls;
    std::vector<std::pair<T, Uuid>> keys;
  };
  const std::vector<Row> rows = {
      {Kind::Cut{}, false, {"cut " + b.string()}, {{T::reachedProgram, b}, {T::leftProgram, a}}},
      {Kind::Fade{250},
       false,
       {"fade " + b.string() + " 250"},
       {{T::reachedProgram, b}, {T::leftProgram, a}}},
      {Kind::SetPreview{}, false, {"setPreview " + b.string()}, {}},
      {Kind::Play{},
       false,
       {"play " + b.string()},
       {{T::mediaPlaybackFinished, b}, {T::playlistFinished, b}, {T::carouselFinished, b}}},
      {Kind::Pause{}, false, {"pause " + b.string()}, {}},
      // Announced even when nothing is called: the overlay is already on air.
      {Kind::OverlayIn{}, true, {}, {{T::overlayIn, b}}},
      {Kind::OverlayOut{},
       true,
       {"setOverlayOnAir " + b.string() + " false"},
       {{T::overlayOut, b}}},
      {Kind::ToggleOverlay{},
       false,
       {"setOverlayOnAir " + b.string() + " true"},
       {{T::overlayIn, b}, {T::overlayOut, b}}},
      {Kind::Mute{}, false, {"setMuted " + b.string() + " true"}, {}},
      {Kind::RecallFramingPreset{id(9), {}, 25000}, false, {"recallFramingPreset 10000"}, {}},
      {Kind::RecallFramingPreset{id(9), {}, -5}, false, {"recallFramingPreset 0"}, {}},
      {Kind::RecallFramingPreset{std::nullopt, {}, 5}, false, {}, {}},
      {Kind::ShowCompositeLayer{id(9)}, false, {"setCompositeLayerVisible true"}, {}},
      {Kind::ShowCompositeLayer{std::nullopt}, false, {}, {}},
      {Kind::SelectReplayBucket{}, false, {}, {}},
      {Kind::PlayReplayBucket{},
       false,
       {"playReplayBucket none"},
       {{T::replayPlayoutFinished, id(50)}}},
      {Kind::NextReplayClip{}, false, {"selectAdjacentReplayClip 1"}, {}},
      {Kind::PreviousReplayBucket{}, false, {"selectAdjacentReplayBucket -1"}, {}},
      {Kind::NextDataRow{id(60)}, false, {"selectNextDataRow"}, {}},
      {Kind::NextDataRow{id(61)}, false, {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(toString(row.kind.verb())));
    bus = std::make_shared<AutomationEventBus>();
    dispatcher->eventBus = bus;
    recorder.calls.clear();
    recorder.program = a;
    recorder.overlayOnAir = row.overlayOnAir;
    dispatcher->perform(actionOf(row.kind, b), a, chainOf({7}), false);
    EXPECT_EQ(recorder.calls, row.calls);
    auto expected = row.keys;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys(), expected);
    for (const auto& [key, chain] : bus->expectations()) EXPECT_EQ(chain, chainOf({7}));
  }
}

TEST_F(DispatcherFixture, TheAnnouncementIsMadeBeforeTheCutRuns) {
  recorder.program = id(1);
  std::vector<AutomationEvent> seen;
  bus->subscribe([&](const AutomationEvent& event) { seen.push_back(event); });
  auto verbs = recorder.verbs();
  verbs.cut = [&](const Uuid& t) {
    bus->publish(T::leftProgram, id(1));
    bus->publish(T::reachedProgram, t);
  };
  dispatcher->install(verbs);
  dispatcher->perform(actionOf(Kind::Cut{}, id(2)), id(1), chainOf({7}), false);
  EXPECT_THAT(seen, ElementsAre(AutomationEvent{T::leftProgram, id(1), chainOf({7})},
                                AutomationEvent{T::reachedProgram, id(2), chainOf({7})}));
}

TEST_F(DispatcherFixture, RefusesWhatCannotApply) {
  recorder.program = id(2);
  AutomationAction awaitingVerb = actionOf(Kind::ToggleStreaming{});
  awaitingVerb.awaitsVerb = true;
  AutomationAction cutAwaitingSource = actionOf(Kind::Cut{}, id(3));
  cutAwaitingSource.awaitsSource = true;
  recorder.removed = {id(4)};
  dispatcher->perform(awaitingVerb, id(1), {}, false);
  dispatcher->perform(cutAwaitingSource, id(1), {}, false);
  dispatcher->perform(actionOf(Kind::Cut{}, id(2)), id(1), {}, false);  // already on Program
  dispatcher->perform(actionOf(Kind::StopTheShow{}), id(1), chainOf({7}), false);
  dispatcher->perform(actionOf(Kind::Mute{}, AutomationAction::programTargetID()), id(1), {},
                      false);
  dispatcher->perform(actionOf(Kind::Cut{}, id(4)), id(1), {}, false);  // removed input
  EXPECT_THAT(recorder.calls, IsEmpty());
  EXPECT_THAT(keys(), IsEmpty());
}

TEST_F(DispatcherFixture, AsksFirstOnlyForTheOperatorsUnconfirmedActions) {
  AutomationAction streaming = actionOf(Kind::ToggleStreaming{});
  streaming.awaitsSource = true;  // show-wide: runs anyway
  dispatcher->perform(actionOf(Kind::ToggleRecording{}), id(1), {}, false);
  dispatcher->perform(actionOf(Kind::ToggleRecording{}), id(1), {}, true);
  dispatcher->perform(actionOf(Kind::ToggleRecording{}), id(1), chainOf({7}), false);
  dispatcher->perform(streaming, id(1), {}, false);
  dispatcher->perform(actionOf(Kind::StopTheShow{}), id(1), {}, false);
  EXPECT_THAT(recorder.calls,
              ElementsAre("toggleRecording ask", "toggleRecording no-ask", "toggleRecording no-ask",
                          "toggleStreaming ask", "stopTheShow"));
}

TEST_F(DispatcherFixture, AVideoEffectOnProgramAndAnActionWithoutTargetOnTheOwner) {
  dispatcher->perform(actionOf(Kind::ToggleVideoEffect{InputVideoEffects::Kind::blur},
                               AutomationAction::programTargetID()),
                      id(1), {}, false);
  dispatcher->perform(actionOf(Kind::Mute{}), id(3), {}, false);
  EXPECT_THAT(
      recorder.calls,
      ElementsAre("setVideoEffectOn " + AutomationAction::programTargetID().string() + " true",
                  "setMuted " + id(3).string() + " true"));
}

TEST_F(DispatcherFixture, WithoutItsBusItStillRuns) {
  bus.reset();
  dispatcher->perform(actionOf(Kind::Cut{}, id(2)), id(1), {}, false);
  EXPECT_THAT(recorder.calls, ElementsAre("cut " + id(2).string()));
}

TEST_F(DispatcherFixture, APreviewTransitionAnnouncesThePreviewInput) {
  recorder.program = id(1);
  recorder.preview = id(2);
  dispatcher->perform(actionOf(Kind::CutPreview{}), id(1), chainOf({7}), false);
  EXPECT_EQ(keys(),
            (std::vector<std::pair<T, Uuid>>{{T::reachedProgram, id(2)}, {T::leftProgram, id(1)}}));
}

// --- the engine, over the dispatcher and a switcher of plain closures ---

SourceAutomation rule(int n, T trigger, std::vector<AutomationAction> actions,
                      std::int64_t delay = 0) {
  SourceAutomation r;
  r.id = id(n);
  r.name = "Rule " + std::to_string(n);
  r.trigger = trigger;
  r.delayMilliseconds = delay;
  r.actions = std::move(actions);
  return r;
}

struct EngineFixture : DispatcherFixture {
  VirtualTimeEnvironment time;
  std::shared_ptr<AutomationEngine> engine;
  std::vector<Uuid> fired;

  void SetUp() override {
    DispatcherFixture::SetUp();
    engine = std::make_shared<AutomationEngine>(std::make_shared<AutomationTaskDelayScheduler>(),
                                                dispatcher);
    engine->subscribeTo(*bus);
    engine->ruleDidFire = [this](const Uuid&, const Uuid& ruleID, const std::string&) {
      fired.push_back(ruleID);
    };
    // A switcher that cuts at once and tells the bus.
    auto verbs = recorder.verbs();
    auto cutTo = [this](const Uuid& t) {
      recorder.calls.push_back("cut " + t.string());
      const auto previous = recorder.program;
      recorder.program = t;
      if (previous) bus->publish(T::leftProgram, *previous);
      bus->publish(T::reachedProgram, t);
    };
    verbs.cut = cutTo;
    verbs.cutPreview = [this, cutTo] {
      if (recorder.preview) cutTo(*recorder.preview);
    };
    verbs.setPreview = [this](const Uuid& t) { recorder.preview = t; };
    dispatcher->install(verbs);
  }
  void TearDown() override { engine->cancelPendingRules(); }
  void rules(std::vector<AutomationRuleBinding> bindings) { engine->update(std::move(bindings)); }
};

TEST_F(EngineFixture, TheChainGuardsRefuseReentryBeforeDepth) {
  rules({{id(1), rule(10, T::overlayIn, {actionOf(Kind::Mute{})})}});
  bus->expect(T::overlayIn, id(1), chainOf({1, 2, 3}));
  bus->publish(T::overlayIn, id(1));
  EXPECT_THAT(fired, ElementsAre(id(10)));
  bus->expect(T::overlayIn, id(1), chainOf({1, 2, 3, 4}));
  bus->publish(T::overlayIn, id(1));
  EXPECT_EQ(engine->refusalsByRule().at(id(10)).reason,
            AutomationRefusal::Reason::chainDepthExceeded(4));
  bus->expect(T::overlayIn, id(1), chainOf({1, 2, 10, 3, 4}));
  bus->publish(T::overlayIn, id(1));
  EXPECT_EQ(engine->refusalsByRule().at(id(10)).reason,
            AutomationRefusal::Reason::reenteredOwnChain());
  EXPECT_THAT(fired, ElementsAre(id(10)));
  bus->publish(T::overlayIn, id(1));  // firing clears the refusal
  EXPECT_FALSE(engine->refusalsByRule().contains(id(10)));
}

TEST_F(EngineFixture, TwoRulesCuttingToEachOtherStopAtTheFirstReentry) {
  rules({{id(1), rule(10, T::reachedProgram, {actionOf(Kind::Cut{}, id(2))})},
         {id(2), rule(20, T::reachedProgram, {actionOf(Kind::Cut{}, id(1))})}});
  recorder.program = id(3);
  dispatcher->perform(actionOf(Kind::Cut{}, id(1)), std::nullopt, {}, false);
  EXPECT_THAT(fired, ElementsAre(id(10), id(20)));
  EXPECT_EQ(engine->refusalsByRule().at(id(10)).reason,
            AutomationRefusal::Reason::reenteredOwnChain());
}

TEST_F(EngineFixture, PreviewTransitionsAnsweringEachOtherEndToo) {
  const auto setPreviewThenCut = [](int target) {
    return std::vector<AutomationAction>{actionOf(Kind::SetPreview{}, id(target)),
                                         actionOf(Kind::CutPreview{})};
  };
  rules({{id(1), rule(10, T::reachedProgram, setPreviewThenCut(2))},
         {id(2), rule(20, T::reachedProgram, setPreviewThenCut(1))}});
  recorder.program = id(3);
  dispatcher->perform(actionOf(Kind::Cut{}, id(1)), std::nullopt, {}, false);
  EXPECT_THAT(fired, ElementsAre(id(10), id(20)));
  EXPECT_TRUE(engine->refusalsByRule().contains(id(10)));
}

TEST_F(EngineFixture, ADelayedRuleIsRefusedWhenItsStayEnded) {
  rules({{id(1), rule(10, T::reachedProgram, {actionOf(Kind::Mute{})}, 2000)}});
  bus->publish(T::reachedProgram, id(1));
  time.fastForwardBy(1s);
  bus->publish(T::leftProgram, id(1));
  time.fastForwardBy(1s);
  EXPECT_THAT(fired, IsEmpty());
  EXPECT_EQ(engine->refusalsByRule().at(id(10)).reason,
            AutomationRefusal::Reason::occurrenceEnded());
}

TEST_F(EngineFixture, AReturnStartsTheDelayAnewWithoutARefusal) {
  rules({{id(1), rule(10, T::reachedProgram, {actionOf(Kind::Mute{})}, 2000)}});
  bus->publish(T::reachedProgram, id(1));
  time.fastForwardBy(1s);
  bus->publish(T::leftProgram, id(1));
  bus->publish(T::reachedProgram, id(1));
  time.fastForwardBy(1999ms);
  EXPECT_THAT(fired, IsEmpty());
  EXPECT_FALSE(engine->refusalsByRule().contains(id(10)));
  time.fastForwardBy(1ms);
  EXPECT_THAT(fired, ElementsAre(id(10)));
}

TEST_F(EngineFixture, ALeftProgramRuleFiresAfterItsDelayWhateverHappens) {
  rules({{id(1), rule(10, T::leftProgram, {actionOf(Kind::Mute{})}, 500)}});
  bus->publish(T::leftProgram, id(1));
  bus->publish(T::reachedProgram, id(1));
  time.fastForwardBy(500ms);
  EXPECT_THAT(fired, ElementsAre(id(10)));
}

TEST_F(EngineFixture, ARuleDisabledWhileWaitingNeverFiresAndAnEditedOneRunsItsOldActions) {
  auto muting = rule(10, T::leftProgram, {actionOf(Kind::Mute{})}, 500);
  auto other = rule(11, T::leftProgram, {actionOf(Kind::Mute{})}, 500);
  rules({{id(1), muting}, {id(1), other}});
  bus->publish(T::leftProgram, id(1));
  muting.isEnabled = false;
  other.actions = {actionOf(Kind::Pause{})};
  rules({{id(1), muting}, {id(1), other}});
  time.fastForwardBy(500ms);
  EXPECT_THAT(fired, ElementsAre(id(11)));
  EXPECT_THAT(recorder.calls, ElementsAre("setMuted " + id(1).string() + " true"));
  EXPECT_TRUE(engine->refusalsByRule().empty());
}

TEST_F(EngineFixture, RulesStartInOrderAndIncompleteOnesDoNothing) {
  AutomationAction awaiting = actionOf(Kind::Mute{});
  awaiting.awaitsVerb = true;
  auto disabled = rule(12, T::overlayOut, {actionOf(Kind::Mute{})});
  disabled.isEnabled = false;
  rules({{id(1), rule(11, T::overlayOut, {actionOf(Kind::Mute{})})},
         {id(1), rule(10, T::overlayOut, {actionOf(Kind::Mute{})})},
         {id(1), disabled},
         {id(1), rule(13, T::overlayOut, {awaiting})}});
  bus->publish(T::overlayOut, id(1));
  EXPECT_THAT(fired, ElementsAre(id(11), id(10)));
}

TEST_F(EngineFixture, CancellingPendingRulesLeavesNothingToFire) {
  rules({{id(1), rule(10, T::leftProgram, {actionOf(Kind::Mute{})}, 500)}});
  bus->publish(T::leftProgram, id(1));
  engine->cancelPendingRules();
  EXPECT_TRUE(engine->pending().empty());
  time.fastForwardBy(1s);
  EXPECT_THAT(fired, IsEmpty());
}

TEST_F(EngineFixture, CountsRulesOfOtherInputsAimedAtAnInputOnce) {
  rules({{id(1),
          rule(10, T::leftProgram, {actionOf(Kind::Mute{}, id(2)), actionOf(Kind::Cut{}, id(2))})},
         {id(2), rule(20, T::leftProgram, {actionOf(Kind::Mute{}, id(2))})},
         {id(3), rule(30, T::leftProgram, {actionOf(Kind::Mute{})})}});
  EXPECT_EQ(engine->ruleCountTargeting(id(2)), 1);
}

// --- activity ---

TEST(AutomationActivity, StaysLitUntilOnePointTwoSecondsAfterTheLastFiring) {
  VirtualTimeEnvironment time;
  AutomationActivityStore store;
  const auto activity = store.input(id(1));
  activity->noteFired();
  time.fastForwardBy(1s);
  activity->noteFired();
  time.fastForwardBy(1199ms);
  EXPECT_TRUE(activity->isFiring());
  time.fastForwardBy(1ms);
  EXPECT_FALSE(activity->isFiring());
}

TEST(AutomationActivity, FollowsTheInputsAndTheirEnabledRules) {
  AutomationActivityStore store;
  ShowInput input;
  input.id = id(1);
  auto r = rule(10, T::leftProgram, {});
  r.isEnabled = false;
  input.automations = {r};
  store.update({input});
  int changes = 0;
  store.input(id(1))->didChange = [&] { ++changes; };
  EXPECT_FALSE(store.input(id(1))->hasEnabledRules());
  store.update({input});
  EXPECT_EQ(changes, 0);
  input.automations[0].isEnabled = true;
  store.update({input});
  EXPECT_TRUE(store.input(id(1))->hasEnabledRules());
  EXPECT_EQ(changes, 1);
  store.input(id(1))->noteFired();
  store.update({});
  EXPECT_FALSE(store.input(id(1))->isFiring());
  EXPECT_FALSE(store.input(id(1))->hasEnabledRules());
}

}  // namespace
}  // namespace vorlantic
