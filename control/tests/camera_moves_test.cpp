#include "control/cameras/camera_moves.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <vector>

#include "control/surfaces/run_loop_camera_move_clock.h"
#include "platform/main_queue.h"
#include "platform/testing/virtual_time.h"

namespace vorlantic {
namespace {

// A clock the test moves by hand; wakes fire in time order as it passes them.
class FakeClock final : public CameraMoveClock {
 public:
  struct Wake final : CameraMoveWake {
    bool cancelled = false;
    void cancel() override { cancelled = true; }
  };

  double now() const override { return now_; }
  std::shared_ptr<CameraMoveWake> wake(double after, std::function<void()> action) override {
    auto wake = std::make_shared<Wake>();
    pending_.emplace(now_ + after, Entry{wake, std::move(action)});
    requested.push_back(after);
    return wake;
  }
  void advance(double seconds) {
    const double until = now_ + seconds;
    while (!pending_.empty() && pending_.begin()->first <= until + 1e-12) {
      auto [at, entry] = *pending_.begin();
      pending_.erase(pending_.begin());
      now_ = at;
      if (!entry.wake->cancelled) {
        fired.push_back(at);
        entry.action();
      }
    }
    now_ = until;
  }

  std::vector<double> requested;
  std::vector<double> fired;

 private:
  struct Entry {
    std::shared_ptr<Wake> wake;
    std::function<void()> action;
  };
  double now_ = 100;
  std::multimap<double, Entry> pending_;
};

class CameraMovesTest : public ::testing::Test {
 protected:
  CameraMovesTest() {
    moves->zoomSettled = [this](double at) { settled.push_back(at); };
  }
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::vector<PTZCommand> sent;
  std::vector<double> settled;
  std::shared_ptr<CameraMoves> moves =
      CameraMoves::make(clock, [this](const PTZCommand& command) { sent.push_back(command); });
};

TEST_F(CameraMovesTest, AGlideOfNoTimeSendsOnlyItsTarget) {
  moves->glideZoom(0.2, 0.8, 0);
  EXPECT_TRUE(sent.empty());  // nothing before the first wake
  clock->advance(0);
  EXPECT_EQ(sent, std::vector{PTZCommand::zoom(0.8)});
  EXPECT_EQ(settled, std::vector{0.8});
}

TEST_F(CameraMovesTest, AGlideStepsEvery50msOnAnEasedCurveAndEndsOnItsTarget) {
  moves->glideZoom(0, 1, 0.12);
  clock->advance(0.2);
  ASSERT_EQ(clock->fired.size(), 3u);
  EXPECT_NEAR(clock->fired[0], 100.05, 1e-9);
  EXPECT_NEAR(clock->fired[1], 100.10, 1e-9);
  EXPECT_NEAR(clock->fired[2], 100.12, 1e-9);
  ASSERT_EQ(sent.size(), 3u);
  const auto position = [](const PTZCommand& c) {
    return std::get<PTZCommand::Zoom>(c.value).position;
  };
  const double p1 = 0.05 / 0.12;
  EXPECT_NEAR(position(sent[0]), 2 * p1 * p1, 1e-9);
  const double p2 = 0.10 / 0.12;
  EXPECT_NEAR(position(sent[1]), 1 - (2 - 2 * p2) * (2 - 2 * p2) / 2, 1e-9);
  EXPECT_EQ(sent[2], PTZCommand::zoom(1));
  EXPECT_EQ(settled, std::vector{1.0});
  EXPECT_FALSE(moves->glide());
}

TEST_F(CameraMovesTest, HalfwayAtTheMidpointAndAnEighthAtAQuarter) {
  moves->glideZoom(0.2, 1, 0.4);  // wakes at 0.05, 0.10, 0.15, 0.20 ...
  clock->advance(0.1);
  EXPECT_NEAR(std::get<PTZCommand::Zoom>(sent.back().value).position, 0.2 + 0.8 / 8, 1e-9);
  clock->advance(0.1);
  EXPECT_NEAR(std::get<PTZCommand::Zoom>(sent.back().value).position, 0.6, 1e-9);
}

TEST_F(CameraMovesTest, WhatEachCommandEndsWhenItIsAboutToBeSent) {
  struct Case {
    const char* name;
    PTZCommand command;
    bool endsGlide;
    bool endsZoomNudge;
    bool endsPanTiltNudge;
    bool sendsStop;  // the ended nudge's stop, unless the command is that stop
  };
  const std::vector<Case> cases = {
      {"zoom", PTZCommand::zoom(0.3), true, true, false, true},
      {"zoom speed", PTZCommand::zoomSpeed(0.4), true, true, false, true},
      {"zoom stop", PTZCommand::zoomSpeed(0), false, true, false, false},
      {"zoom stop of the other sign", PTZCommand::zoomSpeed(-0.0), false, true, false, false},
      {"recall preset", PTZCommand::recallPreset(2, 1), true, true, true, true},
      {"pan and tilt speed", PTZCommand::panTiltSpeed(0.5, 0), false, false, true, true},
      {"pan and tilt stop", PTZCommand::panTiltStop(), false, false, true, false},
      {"pan and tilt position", PTZCommand::panTilt(0, 0), false, false, true, true},
      {"store preset", PTZCommand::storePreset(1), false, false, false, false},
      {"focus", PTZCommand::focus(0.5), false, false, false, false},
      {"white balance", PTZCommand::whiteBalance(PTZWhiteBalance::indoor()), false, false, false,
       false},
      {"exposure", PTZCommand::exposureManual(0.5), false, false, false, false},
  };
  for (const auto& c : cases) {
    for (const auto axis : {CameraMoves::Axis::zoom, CameraMoves::Axis::panTilt}) {
      auto clock = std::make_shared<FakeClock>();
      std::vector<PTZCommand> out;
      auto m = CameraMoves::make(clock, [&](const PTZCommand& command) { out.push_back(command); });
      const bool zoomAxis = axis == CameraMoves::Axis::zoom;
      if (!zoomAxis) {
        m->glideZoom(0, 1, 1);
        clock->advance(0.05);
      }
      m->nudge(zoomAxis ? PTZCommand::zoomSpeed(0.2) : PTZCommand::panTiltSpeed(0.2, 0), 1);
      out.clear();
      m->yield(c.command);
      const bool ends = zoomAxis ? c.endsZoomNudge : c.endsPanTiltNudge;
      EXPECT_EQ(m->runningNudge().has_value(), !ends) << c.name;
      EXPECT_EQ(out.empty(), !(ends && c.sendsStop)) << c.name;
      if (!out.empty()) {
        EXPECT_EQ(out, std::vector{CameraMoves::stop(axis)}) << c.name;
      }
      if (!zoomAxis) {
        EXPECT_EQ(m->glide().has_value(), !c.endsGlide) << c.name;
      }
    }
  }
}

TEST_F(CameraMovesTest, NudgesReplaceEachOtherAndStopAfterTheirTime) {
  moves->nudge(PTZCommand::panTiltSpeed(0.5, 0), 0.3);
  moves->nudge(PTZCommand::panTiltSpeed(-0.5, 0), 0.3);  // same axis: no stop in between
  EXPECT_EQ(sent,
            (std::vector{PTZCommand::panTiltSpeed(0.5, 0), PTZCommand::panTiltSpeed(-0.5, 0)}));
  sent.clear();
  moves->nudge(PTZCommand::zoomSpeed(0.5), 0.3);  // another axis: its stop first
  EXPECT_EQ(sent, (std::vector{PTZCommand::panTiltStop(), PTZCommand::zoomSpeed(0.5)}));
  sent.clear();
  moves->nudge(PTZCommand::focus(0.5), 0.3);  // not a nudge
  EXPECT_TRUE(sent.empty());
  clock->advance(0.3);
  EXPECT_EQ(sent, std::vector{PTZCommand::zoomStop()});  // the replaced wakes never fire
  EXPECT_EQ(clock->fired.size(), 1u);
}

TEST_F(CameraMovesTest, AZoomNudgeEndsAGlideAtItsLastStepAPanNudgeDoesNot) {
  moves->glideZoom(0, 1, 1);
  clock->advance(0.05);
  moves->nudge(PTZCommand::panTiltSpeed(0.5, 0), 1);
  EXPECT_TRUE(moves->glide());
  const double last = std::get<PTZCommand::Zoom>(sent.front().value).position;
  moves->nudge(PTZCommand::zoomSpeed(0.5), 1);
  EXPECT_FALSE(moves->glide());
  EXPECT_EQ(settled, std::vector{last});
  EXPECT_EQ(sent.back(), PTZCommand::zoomSpeed(0.5));
}

TEST_F(CameraMovesTest, FinishingSendsTheStopOnlyWhenAsked) {
  for (const bool stops : {false, true}) {
    sent.clear();
    moves->nudge(PTZCommand::panTiltSpeed(0.5, 0), 1);
    sent.clear();
    moves->finish(stops);
    EXPECT_EQ(sent.empty(), !stops);
    EXPECT_FALSE(moves->runningNudge());
  }
  moves->glideZoom(0, 1, 1);
  moves->finish(true);  // before its first step: nothing sent, nothing settled
  EXPECT_TRUE(settled.empty());
  clock->advance(2);
  EXPECT_TRUE(clock->fired.empty());
}

TEST(RunLoopCameraMoveClock, FollowsVirtualTime) {
  VirtualTimeEnvironment time;
  RunLoopCameraMoveClock clock;
  const double start = clock.now();
  std::vector<double> woke;
  auto glide = clock.wake(0.05, [&] { woke.push_back(clock.now() - start); });
  auto cancelled = clock.wake(0.02, [&] { woke.push_back(-1); });
  cancelled->cancel();
  time.advance(std::chrono::milliseconds(49));
  EXPECT_TRUE(woke.empty());
  time.advance(std::chrono::milliseconds(1));
  ASSERT_EQ(woke.size(), 1u);
  EXPECT_NEAR(woke[0], 0.05, 1e-9);
}

}  // namespace
}  // namespace vorlantic
