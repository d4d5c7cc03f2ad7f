#include "sources/framework/operator_source_coordinator.h"

#include <gtest/gtest.h>

#include "model/journal/journal_text.h"
#include "platform/host_clock.h"
#include "platform/testing/virtual_time.h"
#include "sources/tests/source_session_fakes.h"

namespace vorlantic::operator_source_coordinator_test {
namespace {

using namespace std::chrono_literals;
using source_session_fakes::FakeFactory;
using source_session_fakes::FakeSession;
using State = OperatorSourceLifecycleState;

ShowInput named(std::string name, InputSourceSettings source) {
  ShowInput input;
  input.id = Uuid::random();
  input.name = std::move(name);
  input.source = std::move(source);
  return input;
}

ShowInput camera(std::string name = "Cam") { return named(std::move(name), UVCInputSettings{}); }
ShowInput ndi(std::string name, std::string sender) {
  NDIInputSettings settings;
  settings.sourceName = std::move(sender);
  return named(std::move(name), settings);
}
ShowInput internet(std::string name = "Phone") {
  NetworkInputSettings settings;
  settings.direction = NetworkInputDirection::internet;
  return named(std::move(name), settings);
}
ShowInput media(std::string name = "Clip") {
  return named(std::move(name), MediaFileInputSettings{});
}
ShowInput composite(std::string name, const std::vector<Uuid>& layers) {
  CompositeInputSettings settings;
  for (const Uuid& id : layers) {
    CompositeLayer layer;
    layer.inputID = id;
    settings.layers.push_back(layer);
  }
  return named(std::move(name), settings);
}

struct Fixture {
  explicit Fixture(std::optional<std::set<std::string>> senders = std::nullopt)
      : senders(std::move(senders)) {
    coordinator =
        OperatorSourceCoordinator::make(factory.factory(), BlackmagicConnectorRefresh::standard(),
                                        NDISenderNames{[this] { return this->senders; }});
    coordinator->journal = [this](JournalLevel level, std::string text) {
      lines.push_back(JournalEntry{level, std::move(text)});
    };
  }
  ~Fixture() { coordinator->stopAll(); }

  void open(const std::vector<ShowInput>& inputs) {
    coordinator->synchronize(inputs);
    coordinator->startEligibleSources(hostClockNanoseconds());
    coordinator->startRetryTimerIfNeeded();
    time.runUntilIdle();
  }
  std::vector<std::shared_ptr<FakeSession>> sessionsOf(const Uuid& id) {
    std::vector<std::shared_ptr<FakeSession>> result;
    for (auto& s : factory.made)
      if (s->input.id == id) result.push_back(s);
    return result;
  }
  std::shared_ptr<FakeSession> lastOf(const Uuid& id) { return sessionsOf(id).back(); }
  State stateOf(const Uuid& id) { return coordinator->runtime(id)->state(); }

  VirtualTimeEnvironment time;
  FakeFactory factory;
  std::optional<std::set<std::string>> senders;
  std::shared_ptr<OperatorSourceCoordinator> coordinator;
  std::vector<JournalEntry> lines;
};

TEST(OperatorSourceCoordinator, RetriesAFailingCameraOnTheBackOff) {
  Fixture f;
  const ShowInput cam = camera();
  const std::uint64_t opened = f.time.now();
  f.open({cam});
  std::vector<std::uint64_t> startedAfter;
  for (int i = 0; i < 300 && startedAfter.size() < 8; ++i) {
    const std::size_t before = f.sessionsOf(cam.id).size();
    if (before > 0 && f.lastOf(cam.id)->calls.back() == "start" &&
        f.stateOf(cam.id) == State::starting()) {
      f.lastOf(cam.id)->report(State::offline("The camera is gone"));
      f.time.runUntilIdle();
      startedAfter.push_back((f.time.now() - opened) / 1'000'000'000);
    }
    f.time.fastForwardBy(1s);
    if (f.stateOf(cam.id) != State::starting()) {
      EXPECT_TRUE(f.coordinator->runtime(cam.id)->isAwaitingRetry());
    }
  }
  // Started at 0 s, then after 1, 2, 4, 8, 16, 30 and 30 s.
  EXPECT_EQ(startedAfter, (std::vector<std::uint64_t>{0, 1, 3, 7, 15, 31, 61, 91}));
}

TEST(OperatorSourceCoordinator, AbsentSenderBacksOffToTwoMinutesAndStartsWhenListed) {
  Fixture f(std::set<std::string>{});
  const ShowInput source = ndi("Stage", "HOST (Stage)");
  f.open({source});
  const std::uint64_t opened = f.time.now();
  std::vector<std::uint64_t> attempts{0};
  for (int i = 0; i < 400; ++i) {
    if (f.stateOf(source.id) == State::starting()) {
      f.lastOf(source.id)->report(State::offline("No sender"));
      f.time.runUntilIdle();
    }
    f.time.fastForwardBy(1s);
    if (f.stateOf(source.id) == State::starting())
      attempts.push_back((f.time.now() - opened) / 1'000'000'000);
  }
  std::vector<std::uint64_t> gaps;
  for (std::size_t i = 1; i < attempts.size(); ++i) gaps.push_back(attempts[i] - attempts[i - 1]);
  ASSERT_GE(gaps.size(), 9u);
  EXPECT_EQ(std::vector<std::uint64_t>(gaps.begin(), gaps.begin() + 9),
            (std::vector<std::uint64_t>{1, 2, 4, 8, 16, 32, 64, 120, 120}));
  // The sender appears: the next look starts it at once.
  f.lastOf(source.id)->report(State::offline("No sender"));
  f.time.runUntilIdle();
  const std::size_t sessions = f.sessionsOf(source.id).size();
  f.senders = std::set<std::string>{"HOST (Stage)"};
  f.time.fastForwardBy(1s);
  EXPECT_EQ(f.sessionsOf(source.id).size(), sessions + 1);
}

TEST(OperatorSourceCoordinator, OperatorStoppedInputsStartOnlyByTheOperatorOrOnProgram) {
  Fixture f;
  ShowInput cam = camera();
  cam.isStoppedByOperator = true;
  ShowInput clip = media();
  clip.isStoppedByOperator = true;
  std::vector<std::pair<Uuid, bool>> saved;
  f.coordinator->operatorIntentDidChange = [&](const Uuid& id, bool stopped) {
    saved.emplace_back(id, stopped);
  };
  f.open({cam, clip});
  f.time.fastForwardBy(5s);
  f.coordinator->startChangedType(cam);
  EXPECT_TRUE(f.factory.made.empty());
  f.coordinator->mediaProgramRootsDidChange({clip.id}, {});
  EXPECT_EQ(f.sessionsOf(clip.id).size(), 1u);
  f.coordinator->runtime(cam.id)->startByOperator(cam);
  EXPECT_EQ(f.sessionsOf(cam.id).size(), 1u);
  EXPECT_EQ(saved, (std::vector<std::pair<Uuid, bool>>{{cam.id, false}}));
  EXPECT_EQ(f.coordinator->operatorStoppedIDs(), (std::set<Uuid>{clip.id}));
}

TEST(OperatorSourceCoordinator, InternetInputsWaitForTheOperator) {
  Fixture f;
  const ShowInput phone = internet();
  f.open({phone});
  f.time.fastForwardBy(3s);
  EXPECT_TRUE(f.factory.made.empty());
  f.coordinator->runtime(phone.id)->startByOperator(phone);
  ASSERT_EQ(f.sessionsOf(phone.id).size(), 1u);
  f.lastOf(phone.id)->report(State::offline("Lost"));
  f.time.runUntilIdle();
  f.time.fastForwardBy(1s);
  EXPECT_EQ(f.sessionsOf(phone.id).size(), 2u);  // restarted like any other
  f.lastOf(phone.id)->report(State::awaitingOperator("Press Start"));
  f.time.runUntilIdle();
  f.time.fastForwardBy(5s);
  EXPECT_EQ(f.sessionsOf(phone.id).size(), 2u);
  EXPECT_EQ(f.coordinator->operatorStartedIDs().count(phone.id), 0u);
  EXPECT_FALSE(f.coordinator->isRetryTimerRunning());
}

TEST(OperatorSourceCoordinator, RestartOfAnUnstartedInternetInputOnlyStopsIt) {
  Fixture f;
  const ShowInput phone = internet();
  f.open({phone});
  f.coordinator->runtime(phone.id)->start(phone);
  EXPECT_TRUE(f.coordinator->restartIfActive(phone));
  EXPECT_EQ(f.stateOf(phone.id), State::stopping());
  EXPECT_EQ(f.lastOf(phone.id)->calls.back(), "stop");
}

TEST(OperatorSourceCoordinator, AwaitingOperatorOfACameraIsRetriedWhileTheTimerRuns) {
  Fixture f;
  const ShowInput a = camera("A"), b = camera("B");
  f.open({a, b});
  f.lastOf(b.id)->report(State::offline("x"));  // keeps the timer running
  f.lastOf(a.id)->report(State::awaitingOperator("Allow the camera"));
  f.time.runUntilIdle();
  EXPECT_EQ(f.coordinator->retries().count(a.id), 0u);
  f.time.fastForwardBy(1s);
  EXPECT_EQ(f.sessionsOf(a.id).size(), 2u);
}

TEST(OperatorSourceCoordinator, SynchronizeJournalsAndReleasesOnlyAfterTheFirst) {
  Fixture f;
  NetworkInputSettings settings;
  settings.direction = NetworkInputDirection::internet;
  NetworkRelayAddress address;
  address.id = "relay-1";
  settings.relay = NetworkRelaySettings{NetworkRelayRegion::helsinki, address};
  const ShowInput phone = named("Phone", settings);
  std::vector<std::string> released;
  f.coordinator->releaseRelayAddress = [&](const NetworkRelayAddress& a) {
    released.push_back(a.id);
  };
  f.coordinator->synchronize({phone});
  EXPECT_TRUE(f.lines.empty());
  EXPECT_EQ(OperatorSourceCoordinator::relayAddressIDsInUse().count("relay-1"), 1u);
  f.coordinator->synchronize({});
  EXPECT_EQ(released, (std::vector<std::string>{"relay-1"}));
  EXPECT_FALSE(f.lines.empty());
  EXPECT_EQ(f.coordinator->runtime(phone.id), nullptr);
}

TEST(OperatorSourceCoordinator, RemovedInputIsInvalidatedAndForgotten) {
  Fixture f;
  const ShowInput cam = camera();
  f.open({cam});
  auto session = f.lastOf(cam.id);
  f.coordinator->runtime(cam.id)->stopByOperator();
  f.coordinator->synchronize({});
  EXPECT_EQ(session->calls.back(), "stop");
  EXPECT_TRUE(f.coordinator->operatorStoppedIDs().empty());
  f.open({cam});
  EXPECT_EQ(f.sessionsOf(cam.id).size(), 2u);
}

TEST(OperatorSourceCoordinator, StopAllLeavesNoRetry) {
  Fixture f;
  const ShowInput cam = camera();
  ShowInput stopped = camera("Off");
  stopped.isStoppedByOperator = true;
  f.open({cam, stopped});
  f.coordinator->operatorStartedIDs().insert(cam.id);
  f.lastOf(cam.id)->report(State::offline("x"));
  f.time.runUntilIdle();
  ASSERT_TRUE(f.coordinator->isRetryTimerRunning());
  f.coordinator->stopAll();
  EXPECT_FALSE(f.coordinator->isRetryTimerRunning());
  EXPECT_TRUE(f.coordinator->retries().empty());
  EXPECT_TRUE(f.coordinator->operatorStoppedIDs().empty());
  EXPECT_EQ(f.coordinator->operatorStartedIDs(), (std::set<Uuid>{cam.id}));
  f.time.fastForwardBy(5s);
  EXPECT_EQ(f.sessionsOf(cam.id).size(), 1u);
}

TEST(OperatorSourceCoordinator, OverlayOnAirSetsFullDemandFirst) {
  Fixture f;
  const ShowInput overlay = named("Lower third", LocalHTMLOverlaySettings{});
  f.open({overlay});
  f.coordinator->setOverlayOnAir(overlay.id, false);
  const auto& calls = f.lastOf(overlay.id)->calls;
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"demand full", "off air"}));
}

TEST(OperatorSourceCoordinator, ProgramMembershipThroughComposites) {
  Fixture f;
  const ShowInput clip = media();
  const ShowInput box = composite("Box", {clip.id});
  f.open({clip, box});
  f.lastOf(clip.id)->report(State::running());
  f.time.runUntilIdle();
  f.coordinator->mediaProgramRootsDidChange({box.id}, {});
  EXPECT_EQ(f.lastOf(clip.id)->calls.back(), "enter program");
  EXPECT_EQ(f.lastOf(box.id)->calls.back(), "start");
  f.coordinator->mediaProgramRootsDidChange({}, {box.id});
  EXPECT_EQ(f.lastOf(clip.id)->calls.back(), "exit program");
}

TEST(OperatorSourceCoordinator, LeavingProgramBeforeTheSessionRunsClearsThePendingStart) {
  Fixture f;
  ShowInput clip = media();
  clip.isStoppedByOperator = true;
  f.open({clip});
  auto runtime = f.coordinator->runtime(clip.id);
  f.coordinator->mediaDidEnterProgram(clip.id);  // no session yet: marked, then started
  ASSERT_EQ(f.sessionsOf(clip.id).size(), 1u);
  EXPECT_TRUE(runtime->pendingMediaProgramStart());
  f.coordinator->mediaDidExitProgram(clip.id);
  EXPECT_FALSE(runtime->pendingMediaProgramStart());
  f.lastOf(clip.id)->report(State::running());
  f.time.runUntilIdle();
  for (const std::string& call : f.lastOf(clip.id)->calls) EXPECT_NE(call, "enter program");
}

TEST(OperatorSourceCoordinator, KindChangeRestartsOrStarts) {
  Fixture f;
  ShowInput input = camera();
  f.open({input});
  f.lastOf(input.id)->report(State::running());
  f.time.runUntilIdle();
  input.source = NDIInputSettings{};
  f.coordinator->startChangedType(input);
  EXPECT_EQ(f.stateOf(input.id), State::stopping());
  f.lastOf(input.id)->report(State::stopped());
  f.time.runUntilIdle();
  EXPECT_EQ(f.sessionsOf(input.id).size(), 2u);
  EXPECT_TRUE(f.lastOf(input.id)->input.source.as<NDIInputSettings>());
}

TEST(OperatorSourceCoordinator, KeepsTheLooksInUse) {
  Fixture f;
  std::vector<std::set<std::string>> kept;
  f.coordinator->keepLooks = [&](const std::set<std::string>& paths) { kept.push_back(paths); };
  ShowInput cam = camera();
  cam.colorAdjustment = InputColorAdjustment{};
  cam.colorAdjustment->look = InputColorLook{};
  cam.colorAdjustment->look->filePath = "/looks/film.cube";
  f.coordinator->synchronize({cam});
  f.coordinator->keepProgramLook(std::string("/looks/program.cube"));
  f.coordinator->keepProgramLook(std::string("/looks/program.cube"));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1], (std::set<std::string>{"/looks/film.cube", "/looks/program.cube"}));
}

TEST(OperatorSourceCoordinator, DraftRelayAddressesSettle) {
  Fixture f;
  std::vector<std::string> released;
  f.coordinator->releaseRelayAddress = [&](const NetworkRelayAddress& a) {
    released.push_back(a.id);
  };
  const Uuid editor = Uuid::random();
  NetworkRelayAddress a, b;
  a.id = "a";
  b.id = "b";
  f.coordinator->noteDraftRelayAddress(a, editor);
  f.coordinator->noteDraftRelayAddress(b, editor);
  EXPECT_EQ(OperatorSourceCoordinator::relayAddressIDsInUse().count("b"), 1u);
  NetworkInputSettings settings;
  settings.direction = NetworkInputDirection::internet;
  settings.relay = NetworkRelaySettings{NetworkRelayRegion::nuremberg, b};
  f.coordinator->settleDraftRelayAddresses(editor, {named("Phone", settings)});
  EXPECT_EQ(released, (std::vector<std::string>{"a"}));
  f.coordinator->settleDraftRelayAddresses(editor, {});
  EXPECT_EQ(released.size(), 1u);
}

// The journal lines of state changes, word for word.
TEST(SourceLifecycleJournal, LinesOfTransitions) {
  Fixture f;
  const ShowInput stage = ndi("Stage", "HOST (Stage)");
  f.open({stage});
  f.lines.clear();
  auto session = f.lastOf(stage.id);
  session->lossReason = "no frames for 1 s";
  session->detail = "HOST (Stage), 1080p50";
  session->report(State::running());
  f.time.runUntilIdle();
  session->report(State::reconnecting());
  f.time.runUntilIdle();
  f.time.fastForwardBy(3260ms);
  session->report(State::running());
  f.time.runUntilIdle();
  ASSERT_GE(f.lines.size(), 3u);
  EXPECT_EQ(f.lines[0], (JournalEntry{JournalLevel::info,
                                      "Stage [NDI]: Starting → Live (HOST (Stage), 1080p50)"}));
  EXPECT_EQ(f.lines[1], (JournalEntry{JournalLevel::info,
                                      "Stage [NDI]: Live → Reconnecting (no frames for 1 s)"}));
  EXPECT_EQ(
      f.lines[2],
      (JournalEntry{JournalLevel::info,
                    "Stage [NDI]: Reconnecting → Live (after 3.3 s, HOST (Stage), 1080p50)"}));
}

TEST(SourceLifecycleJournal, LevelsAndUnknownInputs) {
  Fixture f;
  const ShowInput cam = camera();
  f.coordinator->synchronize({cam});
  const Uuid gone = Uuid::random();
  struct Case {
    Uuid id;
    State from, to;
    JournalEntry entry;
  };
  const Case cases[] = {
      {cam.id,
       State::starting(),
       State::running(),
       {JournalLevel::info,
        "Cam [" + std::string(cam.source.operatorTypeLabel()) + "]: Starting → Live"}},
      {cam.id,
       State::running(),
       State::offline("x"),
       {JournalLevel::notice,
        "Cam [" + std::string(cam.source.operatorTypeLabel()) + "]: Live → Offline"}},
      {cam.id,
       State::offline("x"),
       State::starting(),
       {JournalLevel::notice,
        "Cam [" + std::string(cam.source.operatorTypeLabel()) + "]: Offline → Starting"}},
      {cam.id,
       State::awaitingOperator("x"),
       State::stopped(),
       {JournalLevel::notice,
        "Cam [" + std::string(cam.source.operatorTypeLabel()) + "]: Ready → Stopped"}},
      {cam.id,
       State::running(),
       State::waitingForSender(),
       {JournalLevel::info,
        "Cam [" + std::string(cam.source.operatorTypeLabel()) + "]: Live → Waiting for a sender"}},
      {gone,
       State::stopping(),
       State::stopped(),
       {JournalLevel::info, "input [?]: Stopping → Stopped"}},
  };
  for (const Case& c : cases) {
    const auto entry = f.coordinator->lifecycleJournalEntry(c.id, c.from, c.to, 0);
    EXPECT_EQ((JournalEntry{entry.level, entry.text}), c.entry);
  }
}

TEST(SourceLifecycleJournal, OutageText) {
  EXPECT_EQ(SourceLifecycleJournalEntry::outage(3'260'000'000), "after 3.3 s");
  EXPECT_EQ(SourceLifecycleJournalEntry::outage(40'000'000), "after 0.0 s");
  EXPECT_EQ(SourceLifecycleJournalEntry::outage(59'950'000'000), "after 60.0 s");
}

TEST(NDISignalLossEpisode, Verdicts) {
  const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
  NDISignalLossEpisode partial;
  EXPECT_EQ(partial.lostSignal(a, 1000, 3), 1000u);
  EXPECT_EQ(partial.lostSignal(b, 1000 + 1'500'000'000, 3), std::nullopt);
  EXPECT_EQ(
      partial.verdict(1000),
      "2 of 3 NDI sources lost their signal within 2 seconds of each other: the network those "
      "sources share may have stopped delivering.");
  EXPECT_FALSE(partial.startedAt);

  NDISignalLossEpisode all;
  all.lostSignal(a, 0, 3);
  all.lostSignal(b, 1, 3);
  all.lostSignal(c, 2'000'000'000, 3);
  EXPECT_EQ(
      all.verdict(0),
      "All 3 NDI sources lost their signal within 2 seconds of each other. When every source "
      "goes at once, it is almost always this computer's network connection, or the switch or "
      "Wi-Fi the sources share, not the sources.");

  NDISignalLossEpisode single;
  single.lostSignal(a, 0, 1);
  EXPECT_EQ(single.liveAtStart, 1);
  EXPECT_EQ(single.verdict(0), std::nullopt);
  EXPECT_FALSE(single.startedAt);

  NDISignalLossEpisode later;
  later.lostSignal(a, 0, 3);
  EXPECT_EQ(later.lostSignal(b, 2'500'000'000, 3), 2'500'000'000u);
  EXPECT_EQ(later.verdict(0), std::nullopt);  // a newer episode began
  EXPECT_TRUE(later.startedAt);
  EXPECT_EQ(later.lostSignal(c, 100, 3), 100u);  // earlier than the start: new episode
}

TEST(SourceLifecycleJournal, NetworkVerdictTwoSecondsAfterTheFirstLoss) {
  Fixture f;
  const ShowInput a = ndi("A", "a"), b = ndi("B", "b"), c = ndi("C", "c");
  f.open({a, b, c});
  for (const ShowInput* input : {&a, &b, &c}) f.lastOf(input->id)->report(State::running());
  f.time.runUntilIdle();
  f.lines.clear();
  f.lastOf(a.id)->report(State::reconnecting());
  f.time.runUntilIdle();
  f.time.fastForwardBy(1500ms);
  f.lastOf(b.id)->report(State::reconnecting());
  f.time.runUntilIdle();
  f.time.fastForwardBy(499ms);
  EXPECT_EQ(f.lines.size(), 2u);
  f.time.fastForwardBy(1ms);
  ASSERT_EQ(f.lines.size(), 3u);
  EXPECT_EQ(f.lines[2].level, JournalLevel::notice);
  EXPECT_EQ(f.lines[2].text.rfind("2 of 3 NDI sources", 0), 0u);
}

}  // namespace
}  // namespace vorlantic::operator_source_coordinator_test
