#include "video/hub/live_video_frame_store.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/main_queue.h"
#include "platform/testing/virtual_time.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;

TimestampedMediaSampleDescriptor video(const Uuid& id, std::uint64_t sequence, std::int64_t time) {
  return {id, MediaStreamKind::video, {MediaTimestamp(time), MediaDuration(20'000'000), sequence}};
}

LiveVideoFrameSurface surface() {
  return LiveVideoFrameSurface::pixelBuffer(*PixelBuffer::make(2, 2));
}

class LiveVideoFrameStoreTest : public ::testing::Test {
 protected:
  VirtualTimeEnvironment time;
  std::shared_ptr<LiveVideoFrameStore> hub = LiveVideoFrameStore::make();
  Uuid a = Uuid::random();
  Uuid b = Uuid::random();
};

TEST_F(LiveVideoFrameStoreTest, RefusesOutOfOrderPicturesAndAudio) {
  EXPECT_TRUE(hub->publish(video(a, 5, 100), surface(), false));
  const std::uint64_t revision = hub->snapshot(a)->revision;
  EXPECT_FALSE(hub->publish(video(a, 5, 100), surface(), false));
  EXPECT_FALSE(hub->publish(video(a, 4, 200), surface(), false));
  EXPECT_EQ(hub->snapshot(a)->revision, revision);
  EXPECT_TRUE(hub->publish(video(a, 5, 101), surface(), false));  // same number, later time
  auto audio = video(b, 1, 1);
  audio.streamKind = MediaStreamKind::audio;
  EXPECT_FALSE(hub->publish(audio, surface(), false));
  EXPECT_FALSE(hub->snapshot(b));
  time.runUntilIdle();
}

TEST_F(LiveVideoFrameStoreTest, InputsShareOneRevisionCounter) {
  hub->publish(video(a, 1, 1), surface(), false);
  hub->publish(video(b, 1, 1), surface(), false);
  hub->publish(video(a, 2, 2), surface(), false);
  EXPECT_EQ(hub->snapshot(a)->revision, 3u);
  EXPECT_EQ(hub->snapshot(b)->revision, 2u);
  EXPECT_EQ(hub->latestFrame(a)->revision, 3u);
  time.runUntilIdle();
}

TEST_F(LiveVideoFrameStoreTest, WithdrawnInputsAcceptAnyNumberAgain) {
  hub->publish(video(a, 9, 9), surface(), false);
  hub->withdrawFrame(a);
  EXPECT_FALSE(hub->renderSnapshot(a, MediaTimestamp(10)));
  EXPECT_TRUE(hub->publish(video(a, 1, 1), surface(), false));
  time.runUntilIdle();
}

TEST(PresentationTimedFrames, KeepsFourAndChoosesTheNewestDue) {
  PresentationTimedFrames<int> frames;
  for (int i = 1; i <= 5; ++i) frames.append({i * 100, static_cast<std::uint64_t>(i), i});
  ASSERT_EQ(frames.frames.size(), 4u);
  EXPECT_EQ(frames.frames.front().presentationNanoseconds, 200);
  EXPECT_EQ(frames.frame(350), 3);
  EXPECT_EQ(frames.frames.size(), 3u);  // 200 dropped
  EXPECT_EQ(frames.frame(250), 3);      // none due: the oldest left
  EXPECT_EQ(frames.report, (PresentationTimedFrames<int>::Report{1, 0, 2}));
  frames.append({600, 2, 9});  // started over
  EXPECT_EQ(frames.frames.size(), 1u);
  EXPECT_FALSE(frames.lastShownSequence);
  EXPECT_EQ(frames.frame(0), 9);
  EXPECT_EQ(frames.report.ticks, 3);
}

TEST(PresentationTimedFrames, CountsSkippedAndRepeatedFrames) {
  struct Case {
    std::uint64_t first, second;
    std::int64_t repeated, skipped;
  };
  for (const Case c : {Case{10, 13, 0, 2}, Case{10, 11, 0, 0}, Case{10, 10, 1, 0}}) {
    PresentationTimedFrames<int> frames;
    frames.append({0, c.first, 0});
    frames.frame(0);
    if (c.second != c.first) frames.append({1, c.second, 1});
    frames.frame(5);
    EXPECT_EQ(frames.report.repeatedTicks, c.repeated) << c.first << " then " << c.second;
    EXPECT_EQ(frames.report.skippedFrames, c.skipped) << c.first << " then " << c.second;
  }
}

TEST_F(LiveVideoFrameStoreTest, TimedInputsAreShownHeldBackByTheHold) {
  hub->setPresentationHoldProvider([] { return MediaDuration::milliseconds(80); });
  const std::int64_t ms = 1'000'000;
  for (int i = 0; i < 4; ++i)
    hub->publish(video(a, i + 1, 1000 * ms + i * 20 * ms), surface(), true);
  const auto at = [&](std::int64_t t) {
    return hub->renderSnapshot(a, MediaTimestamp(t))->revision;
  };
  EXPECT_EQ(at(1080 * ms + 5 * ms), 1u);   // due by 1005 ms
  EXPECT_EQ(at(1080 * ms + 45 * ms), 3u);  // due by 1045 ms
  // Presenting by latest again discards the queue.
  hub->publish(video(a, 9, 0), surface(), false);
  EXPECT_EQ(at(0), 5u);
  time.runUntilIdle();
}

TEST_F(LiveVideoFrameStoreTest, ReportsPresentationOnlyAfterItsWindow) {
  // Only the window arithmetic is visible here; the line itself goes to the log.
  hub->publish(video(a, 1, 0), surface(), true);
  for (int i = 0; i < 3; ++i) hub->renderSnapshot(a, MediaTimestamp(0));
  time.fastForwardBy(61s);
  EXPECT_TRUE(hub->renderSnapshot(a, MediaTimestamp(0)));
  time.runUntilIdle();
}

TEST_F(LiveVideoFrameStoreTest, MonitorsReceiveTheNewestPictureOnTheMainThread) {
  VideoMonitorSource& unpublished = hub->monitorSource(b);
  EXPECT_FALSE(unpublished.frame());
  EXPECT_FALSE(unpublished.hasFrame().get());
  VideoMonitorSource& monitor = hub->monitorSource(a);
  EXPECT_EQ(&hub->monitorSource(a), &monitor);
  EXPECT_EQ(&hub->monitorSource(std::nullopt), &hub->monitorSource(std::nullopt));
  int announcements = 0;
  Subscription subscription =
      monitor.hasFrame().subscribe(MainQueue::shared(), [&](const bool&) { ++announcements; });
  time.runUntilIdle();
  announcements = 0;  // the value it starts with
  int calls = 0;
  monitor.addObserver(Uuid::random(), [&](const std::optional<LiveVideoFrame>&) { ++calls; });
  hub->publish(video(a, 1, 1), surface(), false);
  hub->publish(video(a, 2, 2), surface(), false);
  time.runUntilIdle();
  EXPECT_EQ(calls, 1);  // both pictures collapsed into one delivery
  EXPECT_EQ(monitor.frame()->revision, 2u);
  EXPECT_EQ(announcements, 1);
  hub->publish(video(a, 3, 3), surface(), false);
  time.runUntilIdle();
  EXPECT_EQ(announcements, 1);  // already had a frame
  hub->withdrawFrame(a);
  time.runUntilIdle();
  EXPECT_FALSE(monitor.frame());
  EXPECT_EQ(announcements, 2);
  hub->publish(video(a, 1, 1), surface(), false);
  time.runUntilIdle();
  hub->removeFrame(a);
  EXPECT_FALSE(monitor.frame());
  EXPECT_FALSE(hub->latestFrame(a));
  EXPECT_FALSE(unpublished.frame());
  time.runUntilIdle();
}

TEST_F(LiveVideoFrameStoreTest, ADeliveryForAGoneHubDoesNothing) {
  hub->publish(video(a, 1, 1), surface(), false);
  hub.reset();
  time.runUntilIdle();
}

}  // namespace
}  // namespace vorlantic
