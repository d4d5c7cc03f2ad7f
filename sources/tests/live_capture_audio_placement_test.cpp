#include "sources/framework/live_capture_audio_placement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "audio/engine/live/live_audio_media_scheduling.h"
#include "platform/testing/allocation_counter.h"
#include "platform/testing/virtual_time.h"

namespace vorlantic::live_capture_audio_placement_test {
namespace {

using namespace std::chrono_literals;
using Placement = LiveCaptureAudioPlacement::Placement;

class FakeController : public LiveAudioMediaScheduling {
 public:
  FakeController() { asked.reserve(16); }

  LiveAudioMediaSchedulingValues values;
  mutable std::vector<Uuid> asked;  // the first 16 inputs asked for

  LiveAudioMediaSchedulingValues mediaSchedulingValues(const Uuid& inputID) const override {
    if (asked.size() < asked.capacity()) asked.push_back(inputID);
    return values;
  }
};

const Uuid input = Uuid::random();

LiveCaptureAudioBlock blockAt(std::int64_t nanoseconds, std::int64_t frames = 480) {
  return {input, frames, 48000, MediaTimestamp(nanoseconds)};
}

struct Session {
  std::mutex lock;
  LiveCaptureAudioPlacement placement;
  std::vector<Placement> submitted;

  Placement place(const LiveAudioMediaScheduling* controller, const LiveCaptureAudioBlock& block,
                  std::optional<std::string_view> name = "Camera 1") {
    auto submit = [&](const Placement& placed) { submitted.push_back(placed); };
    return placeLiveCaptureAudio(lock, placement, controller, block, submit, name);
  }
};

TEST(LiveCaptureAudioPlacement, LimitsFollowTheController) {
  struct Case {
    const char* name;
    LiveAudioMediaSchedulingValues values;
    LiveCaptureAudioLimits expected;
  };
  const std::vector<Case> cases = {
      {"capacity less grace and lead", {80, 20'000'000, 500'000'000, 0}, {80'000'000, 400'000'000}},
      {"unknown capacity", {80, 20'000'000, 0, 0}, {80'000'000, 2'000'000'000}},
      {"negative capacity", {80, 20'000'000, -5, 0}, {80'000'000, 2'000'000'000}},
      {"capacity below grace and lead", {80, 20'000'000, 90'000'000, 0}, {80'000'000, 0}},
      {"huge grace", {9'000'000'000'000, 0, 1, 0}, {9'000'000'000'000'000'000, 0}},
  };
  EXPECT_EQ(LiveCaptureAudioLimits{}, (LiveCaptureAudioLimits{150'000'000, 2'000'000'000}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(liveCaptureAudioLimits(c.values), c.expected);
  }
}

TEST(LiveCaptureAudioPlacement, WithoutAControllerTheToleranceIs150Milliseconds) {
  struct Case {
    std::int64_t lateNanoseconds;
    bool continuous;
  };
  for (const Case c : {Case{140'000'000, true}, Case{160'000'000, false}}) {
    Session session;
    session.place(nullptr, blockAt(1'000'000'000));
    const Placement placed = session.place(nullptr, blockAt(1'010'000'000 + c.lateNanoseconds));
    EXPECT_EQ(placed.isContinuous, c.continuous) << c.lateNanoseconds;
  }
}

TEST(LiveCaptureAudioPlacement, SubmitsPlacedBlocksAndDropsTheRest) {
  FakeController controller;
  controller.values = {0, 0, 1, 0};  // no grace and no room ahead: any lead skips at once
  Session session;
  EXPECT_EQ(session.place(&controller, blockAt(1'000'000'000)),
            (Placement{MediaTimestamp(1'000'000'000), 480, 0, true}));
  // Stamped 10 ms early: the run is 480 frames ahead and the block is dropped.
  EXPECT_EQ(session.place(&controller, blockAt(1'000'000'000)),
            (Placement{std::nullopt, 480, 10'000'000, false}));
  EXPECT_EQ(session.submitted,
            (std::vector<Placement>{{MediaTimestamp(1'000'000'000), 480, 0, true}}));
}

TEST(LiveCaptureAudioPlacement, ARestartGenerationResetsOnlyTheScheduler) {
  VirtualTimeEnvironment time;
  FakeController controller;
  controller.values = {80, 0, 0, 0};
  Session session;
  session.place(&controller, blockAt(1'000'000'000));
  session.place(&controller, blockAt(2'000'000'000));  // re-anchors and reports
  session.placement.budget.carry = 0.25;
  const LiveCaptureAudioPlacement before = session.placement;
  ASSERT_TRUE(before.reporter.lastReportUptimeNanoseconds);

  controller.values.placementRestartGeneration = 3;
  session.place(&controller, blockAt(2'005'000'000));
  EXPECT_EQ(session.placement.seenRestartGeneration, 3u);
  SourceAudioPresentationScheduler fresh;
  fresh.placement(480, 48000, MediaTimestamp(2'005'000'000), 80'000'000, 2'000'000'000);
  EXPECT_EQ(session.placement.scheduler, fresh);
  EXPECT_EQ(session.placement.estimator.frameCount, before.estimator.frameCount + 480);
  EXPECT_EQ(session.placement.budget, before.budget);
  EXPECT_EQ(session.placement.reporter, before.reporter);

  // The same generation again does not reset the run.
  session.place(&controller, blockAt(2'015'000'000));
  EXPECT_EQ(session.placement.scheduler.accumulatedFrames, 960);
  EXPECT_EQ(controller.asked, std::vector<Uuid>(4, input));
}

TEST(LiveCaptureAudioPlacement, AMeasuredRatioSetsTheFramesToOccupy) {
  Session session;
  session.placement.estimator.ratio = 0.5;  // far off: the budget keeps it within one frame
  const Placement first = session.place(nullptr, blockAt(1'000'000'000));
  EXPECT_EQ(first.frameCount, 481);
  EXPECT_EQ(session.placement.scheduler.accumulatedFrames, 481);
  ASSERT_EQ(session.submitted.size(), 1u);
  EXPECT_EQ(session.submitted[0].frameCount, 481);
}

TEST(LiveCaptureAudioPlacement, ReAnchorsAreReportedOnceASecondAndNotForWindowCapture) {
  VirtualTimeEnvironment time;
  Session camera;
  Session window;
  for (Session* session : {&camera, &window}) {
    const std::optional<std::string_view> name =
        session == &camera ? std::optional<std::string_view>("Camera 1") : std::nullopt;
    session->place(nullptr, blockAt(1'000'000'000), name);
    session->place(nullptr, blockAt(2'000'000'000), name);
    session->place(nullptr, blockAt(3'000'000'000), name);
  }
  EXPECT_EQ(camera.placement.reporter.lastReportUptimeNanoseconds, time.now());
  EXPECT_EQ(camera.placement.reporter.suppressedCount, 1);
  EXPECT_EQ(window.placement.reporter, SourceAudioTimelineReporter{});

  time.fastForwardBy(1s);
  camera.place(nullptr, blockAt(4'000'000'000));
  EXPECT_EQ(camera.placement.reporter.suppressedCount, 0);
  EXPECT_EQ(camera.placement.reporter.lastReportUptimeNanoseconds, time.now());
}

TEST(LiveCaptureAudioPlacement, ContinuousPlacingAllocatesNothing) {
  FakeController controller;
  controller.values = {80, 5'000'000, 1'000'000'000, 0};
  std::mutex lock;
  LiveCaptureAudioPlacement placement;
  std::int64_t submitted = 0;
  auto submit = [&](const Placement&) { ++submitted; };
  placeLiveCaptureAudio(lock, placement, &controller, blockAt(1'000'000'000), submit, "Camera 1");
  const AllocationCounter counter;
  for (std::int64_t k = 1; k <= 5000; ++k)
    placeLiveCaptureAudio(lock, placement, &controller, blockAt(1'000'000'000 + k * 10'000'000),
                          submit, "Camera 1");
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_EQ(submitted, 5001);
}

}  // namespace
}  // namespace vorlantic::live_capture_audio_placement_test
