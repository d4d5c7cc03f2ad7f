#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/journal/show_journal.h"
#include "model/switcher/switcher_runtime_state.h"
#include "platform/main_queue.h"
#include "platform/tests/test_support.h"
#include "video/auto_director_controller.h"
#include "video/auto_director_schedule.h"
#include "video/auto_director_sleeper.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;
using Transition = ShowAutoDirectorTransition;

Uuid id(std::uint8_t n) {
  Uuid::Bytes bytes{};
  bytes[15] = n;
  return Uuid(bytes);
}

const Uuid A = id(0xA);
const Uuid B = id(0xB);
const Uuid C = id(0xC);

ShowAutoDirectorStep step(std::uint8_t n, Uuid input, std::int64_t dwell,
                          Transition transition = Transition::Cut{}) {
  return {id(0x50 + n), input, dwell, transition};
}

// The lines written to the process's journal since the last call.
std::vector<std::string> journalTexts() {
  std::vector<std::string> texts;
  for (const JournalLine& line : ShowJournal::shared().buffer().drain().lines) {
    EXPECT_EQ(line.level, JournalLevel::info) << line.text;
    texts.push_back(line.text);
  }
  return texts;
}

TEST(AutoDirectorSchedule, WalksFromTheStartPastInputsWithoutAPicture) {
  const AutoDirectorSchedule schedule{{step(0, A, 1000), step(1, B, 1000), step(2, C, 1000)}};
  using Decision = AutoDirectorSchedule::Decision;
  struct Case {
    std::ptrdiff_t start;
    std::unordered_set<Uuid> pictures;
    std::vector<std::size_t> skipped;
    std::optional<std::pair<std::size_t, std::size_t>> take;  // step, next index
  };
  const Case cases[] = {
      {0, {A, C}, {}, std::pair<std::size_t, std::size_t>{0, 1}},
      {1, {A, C}, {1}, std::pair<std::size_t, std::size_t>{2, 0}},
      {2, {A, C}, {}, std::pair<std::size_t, std::size_t>{2, 0}},
      {2, {A}, {2}, std::pair<std::size_t, std::size_t>{0, 1}},  // wraps around
      {5, {B}, {0}, std::pair<std::size_t, std::size_t>{1, 2}},  // out of range: from 0
      {-1, {C}, {0, 1}, std::pair<std::size_t, std::size_t>{2, 0}},
      {1, {}, {1, 2, 0}, std::nullopt},
      {0, {id(0x99)}, {0, 1, 2}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<ShowAutoDirectorStep> skipped;
    for (std::size_t i : c.skipped) skipped.push_back(schedule.steps[i]);
    EXPECT_EQ(schedule.skipped(c.start, c.pictures), skipped) << c.start;
    const Decision expected =
        c.take ? Decision{Decision::Take{schedule.steps[c.take->first], c.take->second}}
               : Decision{};
    EXPECT_EQ(schedule.decision(c.start, c.pictures), expected) << c.start;
  }
  const AutoDirectorSchedule empty;
  EXPECT_TRUE(empty.skipped(0, {A}).empty());
  EXPECT_EQ(empty.decision(0, {A}), AutoDirectorSchedule::Decision{});
}

// A sleeper the test wakes by hand.
class FakeSleeper final : public AutoDirectorSleeper {
 public:
  struct Pending {
    std::chrono::nanoseconds duration;
    Task wake;
  };
  explicit FakeSleeper(std::shared_ptr<std::optional<Pending>> pending)
      : pending_(std::move(pending)) {}
  void sleep(std::chrono::nanoseconds duration, Task wake) override {
    *pending_ = Pending{duration, std::move(wake)};
  }
  void cancel() override { pending_->reset(); }

 private:
  std::shared_ptr<std::optional<Pending>> pending_;
};

// A switcher that reports every command to the director, as the show window wires it.
struct FakeSwitcher {
  SwitcherRuntimeState state;
  std::vector<std::pair<SwitcherCommand, SwitcherCommandOrigin>> received;
  AutoDirectorController* director = nullptr;

  void send(const SwitcherCommand& command, SwitcherCommandOrigin origin) {
    received.emplace_back(command, origin);
    if (director) director->switcherCommandWasSent(origin);
    state.send(command, SwitcherFadeDuration{500}, SwitcherFadeDuration{1000},
               MediaTimestamp(static_cast<std::int64_t>(received.size())), id(0x77));
  }
};

class AutoDirectorControllerTest : public ::testing::Test {
 protected:
  std::shared_ptr<std::optional<FakeSleeper::Pending>> pending =
      std::make_shared<std::optional<FakeSleeper::Pending>>();
  AutoDirectorController director{std::make_unique<FakeSleeper>(pending)};
  FakeSwitcher switcher;
  std::vector<ShowAutoDirectorStep> steps = {
      step(0, A, 2000),
      step(1, B, 1000, Transition::Fade{}),
      step(2, C, 500, Transition::Dip{700}),
  };
  std::unordered_set<Uuid> pictures = {A, C};

  void SetUp() override {
    journalTexts();
    switcher.director = &director;
    director.setSend([this](const SwitcherCommand& command) {
      switcher.send(command, SwitcherCommandOrigin::director);
    });
    director.setSourcesWithPicture([this] { return pictures; });
    director.setSteps([this] { return steps; });
  }

  // Ends the pending wait; returns how long it was.
  std::chrono::nanoseconds wake() {
    EXPECT_TRUE(pending->has_value());
    if (!pending->has_value()) return -1ns;
    FakeSleeper::Pending now = std::move(**pending);
    pending->reset();
    now.wake();
    return now.duration;
  }

  // The commands the director sent since the last call.
  std::vector<SwitcherCommand> sent() {
    std::vector<SwitcherCommand> commands;
    for (const auto& [command, origin] : switcher.received) {
      EXPECT_EQ(origin, SwitcherCommandOrigin::director);
      commands.push_back(command);
    }
    switcher.received.clear();
    return commands;
  }
};

TEST_F(AutoDirectorControllerTest, RotatesThroughTheStepsWithPicturesAndLogsTheSkips) {
  director.start();
  EXPECT_TRUE(director.isRunning());
  EXPECT_EQ(journalTexts(), std::vector<std::string>{"Auto Director on"});
  EXPECT_TRUE(sent().empty());  // the first step comes on the next turn

  EXPECT_EQ(wake(), 0ns);
  EXPECT_EQ(sent(), (std::vector<SwitcherCommand>{SwitcherCommand::SelectPreview{A},
                                                  SwitcherCommand::Cut{}}));
  EXPECT_EQ(director.nextIndex(), 1u);
  EXPECT_EQ(switcher.state.programInputID, A);

  testsupport::StandardErrorCapture capture;
  EXPECT_EQ(wake(), 2000ms);
  const std::string log = capture.finish();
  EXPECT_NE(log.find("[controls] notice: Auto director skipped 1 source(s) with no picture\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(sent(), (std::vector<SwitcherCommand>{
                        SwitcherCommand::SelectPreview{C},
                        SwitcherCommand::Dip{SwitcherFadeDuration{700}},
                    }));
  EXPECT_EQ(director.nextIndex(), 0u);

  EXPECT_EQ(wake(), 500ms);
  EXPECT_EQ(sent(), (std::vector<SwitcherCommand>{SwitcherCommand::SelectPreview{A},
                                                  SwitcherCommand::Cut{}}));

  // B gets a picture: its fade has no length of its own and comes from the Fade 1 button.
  pictures.insert(B);
  EXPECT_EQ(wake(), 2000ms);
  EXPECT_EQ(sent(), (std::vector<SwitcherCommand>{
                        SwitcherCommand::SelectPreview{B},
                        SwitcherCommand::Fade{std::nullopt, SwitcherTransitionButton::fade},
                    }));
  EXPECT_EQ(pending->value().duration, 1000ms);
  EXPECT_TRUE(director.isRunning());  // its own commands never stop it
  EXPECT_TRUE(journalTexts().empty());
}

TEST_F(AutoDirectorControllerTest, HoldsWithTheWaitingTextSetOnceAndResumesWhereItWas) {
  std::vector<std::optional<std::string>> shown;
  const Subscription subscription = director.statusTextValue().subscribe(
      MainQueue::shared(), [&](const std::optional<std::string>& text) { shown.push_back(text); });
  director.start();
  wake();
  sent();
  ASSERT_EQ(director.nextIndex(), 1u);  // took A
  MainQueue::shared().runUntilIdle();
  shown.clear();

  pictures.clear();
  testsupport::StandardErrorCapture capture;
  for (int second = 0; second < 3; ++second) {
    EXPECT_EQ(wake(), second == 0 ? 2000ms : 1000ms);
    EXPECT_TRUE(sent().empty());
  }
  const std::string log = capture.finish();
  // Every look passes over all three steps.
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = log.find("Auto director skipped 3 source(s) with no picture",
                                          at)) != std::string::npos;
       ++at)
    ++lines;
  EXPECT_EQ(lines, 3u) << log;
  EXPECT_EQ(director.statusText(), std::string(AutoDirectorController::waitingText));
  EXPECT_EQ(director.nextIndex(), 1u);
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(shown, (std::vector<std::optional<std::string>>{
                       std::string("Waiting: no source in the rotation has a picture")}));

  // C comes back: the rotation goes on from B (skipped) to C, not from the top.
  pictures.insert(C);
  EXPECT_EQ(wake(), 1000ms);
  EXPECT_EQ(sent(), (std::vector<SwitcherCommand>{
                        SwitcherCommand::SelectPreview{C},
                        SwitcherCommand::Dip{SwitcherFadeDuration{700}},
                    }));
  EXPECT_EQ(director.statusText(), std::nullopt);
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(shown.back(), std::nullopt);
}

TEST_F(AutoDirectorControllerTest, ACommandFromAnyOtherOriginStopsIt) {
  struct Case {
    SwitcherCommand command;
    SwitcherCommandOrigin origin;
    bool stops;
  };
  const Case cases[] = {
      {SwitcherCommand::Cut{}, SwitcherCommandOrigin::operator_, true},
      {SwitcherCommand::SelectPreview{B}, SwitcherCommandOrigin::operator_, true},
      {SwitcherCommand::MoveTBar{0.3}, SwitcherCommandOrigin::operator_, true},
      {SwitcherCommand::Fade{}, SwitcherCommandOrigin::automation, true},
      {SwitcherCommand::ToggleFadeToBlack{}, SwitcherCommandOrigin::api, true},
      {SwitcherCommand::Cut{}, SwitcherCommandOrigin::director, false},
  };
  for (const Case& c : cases) {
    director.start();
    wake();
    journalTexts();
    switcher.send(c.command, c.origin);
    EXPECT_EQ(director.isRunning(), !c.stops) << toString(c.origin);
    if (c.stops) {
      EXPECT_EQ(journalTexts(),
                std::vector<std::string>{"Auto Director off: a take arrived from somewhere else"});
      EXPECT_FALSE(pending->has_value());  // the next step never comes
    } else {
      EXPECT_TRUE(journalTexts().empty());
      EXPECT_TRUE(pending->has_value());
    }
    director.stop(std::nullopt);
    journalTexts();
    switcher.received.clear();
  }
}

TEST_F(AutoDirectorControllerTest, StartAndStopAreIdempotentAndJournalled) {
  director.stop(std::string("the operator switched it off"));
  EXPECT_TRUE(journalTexts().empty());

  director.start();
  wake();
  ASSERT_EQ(director.nextIndex(), 1u);
  director.start();  // already running: the rotation is not restarted
  EXPECT_EQ(director.nextIndex(), 1u);
  EXPECT_EQ(pending->value().duration, 2000ms);
  EXPECT_EQ(journalTexts(), std::vector<std::string>{"Auto Director on"});

  director.stop(std::string("the operator switched it off"));
  EXPECT_FALSE(director.isRunning());
  EXPECT_FALSE(pending->has_value());
  director.stop(std::nullopt);
  EXPECT_EQ(journalTexts(),
            std::vector<std::string>{"Auto Director off: the operator switched it off"});

  // A new start begins again at step 0; a stop without a reason says so.
  director.start();
  EXPECT_EQ(director.nextIndex(), 0u);
  director.stop(std::nullopt);
  EXPECT_EQ(journalTexts(), (std::vector<std::string>{"Auto Director on", "Auto Director off"}));
}

TEST_F(AutoDirectorControllerTest, ZeroAndNegativeDwellsTakeTheNextStepOnTheNextTurn) {
  steps = {step(0, A, 0), step(1, C, -250)};
  director.start();
  for (int turn = 0; turn < 6; ++turn) {
    EXPECT_EQ(wake(), 0ns);
    // One step per turn: the wait is armed, never taken inside the step.
    EXPECT_EQ(sent().size(), 2u);
  }
}

TEST_F(AutoDirectorControllerTest, UnwiredItHolds) {
  AutoDirectorController unwired{std::make_unique<FakeSleeper>(pending)};
  unwired.start();
  EXPECT_EQ(wake(), 0ns);
  EXPECT_EQ(unwired.statusText(), std::string(AutoDirectorController::waitingText));
  EXPECT_EQ(pending->value().duration, 1s);
  unwired.stop(std::nullopt);
  journalTexts();
}

TEST(AutoDirectorDwell, NegativeIsZeroAndTooLongSaturates) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {-5, 0},        {std::numeric_limits<std::int64_t>::min(), 0},  {0, 0},
      {1, 1'000'000}, {9'223'372'036'854, 9'223'372'036'854'000'000}, {9'223'372'036'855, max},
      {max, max},
  };
  for (const auto& [milliseconds, nanoseconds] : cases)
    EXPECT_EQ(AutoDirectorController::dwell(milliseconds).count(), nanoseconds) << milliseconds;
}

// A boot clock and main-queue timers the test drives.
struct ManualTime {
  std::int64_t now = 1'000'000'000;
  std::vector<std::pair<std::chrono::nanoseconds, Task>> armed;

  BootTimeSleeper sleeper() {
    return BootTimeSleeper([this] { return now; },
                           [this](std::chrono::nanoseconds delay, Task task) {
                             armed.emplace_back(delay, std::move(task));
                             return TimerHandle();
                           });
  }
  // Runs the one armed timer after its delay (plus what the system slept meanwhile).
  std::chrono::nanoseconds fire(std::chrono::nanoseconds suspended = 0ns) {
    EXPECT_FALSE(armed.empty());
    auto [delay, task] = std::move(armed.front());
    armed.erase(armed.begin());
    now += delay.count() + suspended.count();
    task();
    return delay;
  }
};

TEST(BootTimeSleeper, WaitsInSlicesAgainstTheBootClock) {
  ManualTime time;
  BootTimeSleeper sleeper = time.sleeper();
  int woken = 0;
  sleeper.sleep(600ms, [&] { ++woken; });
  EXPECT_EQ(time.fire(), 250ms);
  EXPECT_EQ(time.fire(), 250ms);
  EXPECT_EQ(woken, 0);
  EXPECT_EQ(time.fire(), 100ms);
  EXPECT_EQ(woken, 1);
  EXPECT_TRUE(time.armed.empty());
}

TEST(BootTimeSleeper, ASuspendCountsTowardsTheWait) {
  ManualTime time;
  BootTimeSleeper sleeper = time.sleeper();
  int woken = 0;
  sleeper.sleep(10s, [&] { ++woken; });
  const std::int64_t start = time.now;
  time.fire(9s);  // the system slept 9 s within the first slice: 9.25 s have passed
  for (int slice = 0; slice < 2; ++slice) {
    EXPECT_EQ(time.fire(), 250ms);
    EXPECT_EQ(woken, 0);
  }
  EXPECT_EQ(time.fire(), 250ms);
  EXPECT_EQ(woken, 1);  // 10 s after the start on the boot clock, not 19 s
  EXPECT_EQ(time.now - start, 10'000'000'000);
}

TEST(BootTimeSleeper, ZeroWakesOnTheNextTurnAndCancelledWakesNever) {
  ManualTime time;
  BootTimeSleeper sleeper = time.sleeper();
  int woken = 0;
  sleeper.sleep(0ns, [&] { ++woken; });
  EXPECT_EQ(woken, 0);  // never inside sleep()
  EXPECT_EQ(time.fire(), 0ns);
  EXPECT_EQ(woken, 1);

  sleeper.sleep(-3s, [&] { ++woken; });
  EXPECT_EQ(time.armed.at(0).first, 0ns);
  sleeper.cancel();
  time.fire();
  EXPECT_EQ(woken, 1);

  // A new sleep replaces the pending one, whose timer then does nothing.
  sleeper.sleep(100ms, [&] { woken += 10; });
  sleeper.sleep(100ms, [&] { woken += 100; });
  time.fire();
  time.fire();
  EXPECT_EQ(woken, 101);

  // The longest wait is served in slices too, never as one overflowing timer.
  sleeper.sleep(std::chrono::nanoseconds::max(), [&] { ++woken; });
  EXPECT_EQ(time.armed.at(0).first, 250ms);
}

TEST(BootTimeSleeper, OnTheMainQueueAZeroRotationLeavesTheQueueItsTurns) {
  AutoDirectorController director;  // the boot clock and the main queue
  int takes = 0;
  director.setSteps([] { return std::vector<ShowAutoDirectorStep>{step(0, A, 0), step(1, B, 0)}; });
  director.setSourcesWithPicture([] { return std::unordered_set<Uuid>{A, B}; });
  director.setSend([&](const SwitcherCommand& command) {
    if (!command.as<SwitcherCommand::SelectPreview>()) ++takes;
  });
  MainQueue::shared().runUntilIdle();
  director.start();
  bool otherWorkRan = false;
  MainQueue::shared().async([&] { otherWorkRan = true; });
  for (int turn = 0; turn < 5; ++turn) MainQueue::shared().drain();
  EXPECT_TRUE(otherWorkRan);
  EXPECT_GE(takes, 1);
  EXPECT_LE(takes, 10);  // a step or two per turn, never a loop inside one
  director.stop(std::nullopt);
  MainQueue::shared().runUntilIdle();  // the stopped rotation arms nothing more
  journalTexts();
}

}  // namespace
}  // namespace vorlantic
