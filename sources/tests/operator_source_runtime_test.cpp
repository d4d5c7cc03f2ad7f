#include "sources/framework/operator_source_runtime.h"

#include <gtest/gtest.h>

#include "platform/testing/virtual_time.h"
#include "sources/framework/source_retry_schedule.h"
#include "sources/tests/source_session_fakes.h"

namespace vorlantic::operator_source_runtime_test {
namespace {

using source_session_fakes::FakeFactory;
using State = OperatorSourceLifecycleState;

ShowInput camera(const Uuid& id = Uuid::random(), std::string name = "Cam") {
  ShowInput input;
  input.id = id;
  input.name = std::move(name);
  input.source = UVCInputSettings{};
  return input;
}

struct Fixture {
  Fixture() : input(camera()) {
    runtime = OperatorSourceRuntime::make(input.id, factory.factory(),
                                          BlackmagicConnectorRefresh::standard());
    runtime->lifecycleDidChange = [this](const State& from, const State& to) {
      changes.emplace_back(from, to);
    };
    runtime->operatorIntentDidChange = [this](bool stopped) { intents.push_back(stopped); };
  }
  VirtualTimeEnvironment time;
  FakeFactory factory;
  ShowInput input;
  std::shared_ptr<OperatorSourceRuntime> runtime;
  std::vector<std::pair<State, State>> changes;
  std::vector<bool> intents;
};

TEST(OperatorSourceRuntime, StartsAndAppliesReportsOfItsGeneration) {
  Fixture f;
  f.runtime->setTally({true, false});
  f.runtime->start(f.input);
  EXPECT_EQ(f.runtime->state(), State::starting());
  ASSERT_EQ(f.factory.made.size(), 1u);
  EXPECT_EQ(f.factory.last().calls, (std::vector<std::string>{"gains 0", "start", "tally P-"}));
  f.factory.last().report(State::running());
  EXPECT_EQ(f.runtime->state(), State::starting());  // applied by a later main-queue job
  f.time.runUntilIdle();
  EXPECT_EQ(f.runtime->state(), State::running());
  f.factory.last().report(State::reconnecting());
  f.factory.last().report(State::reconnecting());
  f.time.runUntilIdle();
  EXPECT_EQ(f.changes.size(), 3u);  // starting, running, one reconnecting
  // Neither another input nor an active runtime starts.
  f.runtime->start(camera());
  f.runtime->start(f.input);
  EXPECT_EQ(f.factory.made.size(), 1u);
}

TEST(OperatorSourceRuntime, OfflineLetsGoOfTheSessionAndIgnoresItsLaterReports) {
  Fixture f;
  f.runtime->start(f.input);
  auto first = f.factory.made.back();
  first->report(State::offline("No camera"));
  f.time.runUntilIdle();
  EXPECT_EQ(f.runtime->state(), State::offline("No camera"));
  EXPECT_EQ(f.runtime->session(), nullptr);
  f.runtime->start(f.input);
  first->report(State::running());  // an old generation
  f.time.runUntilIdle();
  EXPECT_EQ(f.runtime->state(), State::starting());
  EXPECT_FALSE(f.runtime->restartIfActive(camera()));
}

TEST(OperatorSourceRuntime, RestartReplacesTheSessionAfterItsStop) {
  Fixture f;
  f.runtime->start(f.input);
  auto old = f.factory.made.back();
  old->report(State::running());
  f.time.runUntilIdle();
  ShowInput changed = f.input;
  changed.name = "Cam 2";
  EXPECT_TRUE(f.runtime->restartIfActive(changed));
  EXPECT_EQ(f.runtime->state(), State::stopping());
  EXPECT_EQ(old->calls.back(), "stop");
  old->report(State::running());  // ignored while replacing
  f.time.runUntilIdle();
  EXPECT_EQ(f.runtime->state(), State::stopping());
  old->report(State::stopped());
  f.time.runUntilIdle();
  EXPECT_EQ(f.runtime->state(), State::starting());
  ASSERT_EQ(f.factory.made.size(), 2u);
  EXPECT_EQ(f.factory.last().input.name, "Cam 2");
}

TEST(OperatorSourceRuntime, OperatorStopDuringARestartCancelsTheReplacement) {
  Fixture f;
  f.runtime->start(f.input);
  auto old = f.factory.made.back();
  old->report(State::running());
  f.time.runUntilIdle();
  ASSERT_TRUE(f.runtime->restartIfActive(f.input));
  f.runtime->stopByOperator();
  EXPECT_EQ(f.runtime->state(), State::stopped());
  EXPECT_EQ(f.intents, (std::vector<bool>{true}));
  old->report(State::stopped());
  f.time.runUntilIdle();
  EXPECT_EQ(f.runtime->state(), State::stopped());
  EXPECT_EQ(f.factory.made.size(), 1u);
  EXPECT_EQ(f.runtime->session(), nullptr);
}

TEST(OperatorSourceRuntime, StopByOperatorOnAnOfflineRuntime) {
  Fixture f;
  f.runtime->start(f.input);
  f.factory.last().report(State::offline("x"));
  f.time.runUntilIdle();
  const auto calls = f.factory.last().calls;
  f.runtime->stopByOperator();
  EXPECT_EQ(f.runtime->state(), State::stopped());
  EXPECT_EQ(f.intents, (std::vector<bool>{true}));
  EXPECT_EQ(f.factory.last().calls, calls);
}

TEST(OperatorSourceRuntime, InvalidateIgnoresLateReports) {
  Fixture f;
  f.runtime->start(f.input);
  auto session = f.factory.made.back();
  f.runtime->invalidate();
  EXPECT_EQ(session->calls.back(), "stop");
  EXPECT_EQ(f.runtime->session(), nullptr);
  session->report(State::running());
  f.time.runUntilIdle();
  EXPECT_EQ(f.runtime->state(), State::stopped());
}

TEST(OperatorSourceRuntime, PendingProgramStartIsToldWhenRunning) {
  Fixture f;
  f.runtime->setPendingMediaProgramStart(true);
  f.runtime->start(f.input);
  f.factory.last().report(State::running());
  f.time.runUntilIdle();
  EXPECT_EQ(f.factory.last().calls.back(), "enter program");
  EXPECT_FALSE(f.runtime->pendingMediaProgramStart());
}

// A DeckLink layer with a driver whose device list changes only when read again.
struct FakeDeckLink final : DeckLinkTopologyEnumerating, VorlanticDeckLinkRuntime {
  std::vector<DeckLinkCard> enumerateCards() const override { return snapshot; }
  bool sdkHeadersAvailable() const override { return true; }
  bool driverAvailable() const override { return driver; }
  void refreshDevices() override {
    snapshot = plugged;
    ++refreshes;
  }
  bool driver = true;
  std::vector<DeckLinkCard> snapshot;
  std::vector<DeckLinkCard> plugged;
  std::atomic<int> refreshes{0};
};

ShowInput blackmagic(const std::string& identifier) {
  ShowInput input;
  input.id = Uuid::random();
  input.name = "Deck";
  input.source = BlackmagicInputSettings{identifier, "DeckLink Mini"};
  return input;
}

TEST(BlackmagicConnectorRefresh, MissingOnlyWithADriverAndNoMatchingChannel) {
  auto deck = std::make_shared<FakeDeckLink>();
  deck->snapshot = {DeckLinkCard{"Mini", {DeckLinkChannel{"ab12", "SDI 1"}}}};
  const BlackmagicConnectorRefresh refresh{deck, deck};
  EXPECT_FALSE(refresh.isMissingConnector(camera()));
  EXPECT_FALSE(refresh.isMissingConnector(blackmagic("ab12")));
  EXPECT_TRUE(refresh.isMissingConnector(blackmagic("AB12")));
  deck->driver = false;
  EXPECT_FALSE(refresh.isMissingConnector(blackmagic("cd34")));
  EXPECT_FALSE(BlackmagicConnectorRefresh::standard().isMissingConnector(blackmagic("cd34")));
}

TEST(OperatorSourceRuntime, OperatorStartReadsTheDevicesAgainForAMissingConnector) {
  VirtualTimeEnvironment time;
  FakeFactory factory;
  auto deck = std::make_shared<FakeDeckLink>();
  deck->plugged = {DeckLinkCard{"Mini", {DeckLinkChannel{"ab12", "SDI 1"}}}};
  const ShowInput input = blackmagic("ab12");
  auto runtime = OperatorSourceRuntime::make(input.id, factory.factory(), {deck, deck});
  runtime->startByOperator(input);
  EXPECT_EQ(runtime->state(), State::starting());
  EXPECT_TRUE(runtime->isPreparingOperatorStart());
  EXPECT_TRUE(factory.made.empty());
  time.runUntilIdle();
  EXPECT_EQ(deck->refreshes, 1);
  EXPECT_FALSE(runtime->isPreparingOperatorStart());
  ASSERT_EQ(factory.made.size(), 1u);
  EXPECT_EQ(runtime->state(), State::starting());
  EXPECT_FALSE((BlackmagicConnectorRefresh{deck, deck}.isMissingConnector(input)));
}

TEST(OperatorSourceRuntime, StopDuringTheDeviceReadStartsNothing) {
  VirtualTimeEnvironment time;
  FakeFactory factory;
  auto deck = std::make_shared<FakeDeckLink>();
  const ShowInput input = blackmagic("ab12");
  auto runtime = OperatorSourceRuntime::make(input.id, factory.factory(), {deck, deck});
  runtime->startByOperator(input);
  runtime->stopByOperator();
  EXPECT_EQ(runtime->state(), State::stopped());
  time.runUntilIdle();
  EXPECT_EQ(deck->refreshes, 1);
  EXPECT_TRUE(factory.made.empty());
  EXPECT_EQ(runtime->state(), State::stopped());
}

TEST(SourceRetrySchedule, DelaysDoubleUpToTheirCap) {
  constexpr std::uint64_t s = 1'000'000'000;
  struct Case {
    int attempts;
    std::optional<bool> listed;
    std::uint64_t delay;
  };
  const Case cases[] = {
      {0, std::nullopt, 1 * s},  {1, std::nullopt, 2 * s},  {2, std::nullopt, 4 * s},
      {3, std::nullopt, 8 * s},  {4, std::nullopt, 16 * s}, {5, std::nullopt, 30 * s},
      {6, std::nullopt, 30 * s}, {5, true, 30 * s},         {5, false, 32 * s},
      {6, false, 64 * s},        {7, false, 120 * s},       {8, false, 120 * s}};
  for (const Case& c : cases) {
    const auto decision =
        SourceRetrySchedule{c.attempts, std::nullopt, std::nullopt}.advance(100, c.listed);
    EXPECT_TRUE(decision.startNow);
    EXPECT_EQ(decision.schedule.nextAttemptUptimeNanoseconds, 100 + c.delay) << c.attempts;
    EXPECT_EQ(decision.schedule.attemptCount, c.attempts + 1);
    EXPECT_EQ(decision.schedule.senderWasReportedAtLastAttempt, c.listed);
  }
}

TEST(SourceRetrySchedule, WaitsUntilDueUnlessTheSenderAppears) {
  const SourceRetrySchedule schedule{3, 1000, false};
  EXPECT_EQ(schedule.advance(999, std::nullopt), (SourceRetrySchedule::Decision{false, schedule}));
  EXPECT_EQ(schedule.advance(999, false), (SourceRetrySchedule::Decision{false, schedule}));
  const auto appeared = schedule.advance(999, true);
  EXPECT_TRUE(appeared.startNow);
  EXPECT_EQ(appeared.schedule, (SourceRetrySchedule{4, 999 + 8'000'000'000ull, true}));
  EXPECT_EQ(schedule.advance(1000, std::nullopt).schedule.senderWasReportedAtLastAttempt, false);
}

}  // namespace
}  // namespace vorlantic::operator_source_runtime_test
