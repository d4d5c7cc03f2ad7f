#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/engine/loudness/program_loudness_meter.h"
#include "audio/engine/program_audio_tap.h"
#include "audio/program_audio_queue.h"
#include "audio/tests/manual_timing.h"
#include "platform/main_queue.h"

namespace vorlantic::audio {
namespace {

using namespace std::chrono_literals;
using Snapshot = ProgramLoudnessSnapshot;

constexpr int kRate = 48000;
constexpr int kBlock = 480;

// The audio engine's side: 10 ms Master blocks of a 997 Hz tone into the tap.
class MasterFeed {
 public:
  explicit MasterFeed(ProgramAudioTap& tap, double amplitude = 0.1)
      : tap_(tap), left_(kBlock), right_(kBlock), amplitude_(amplitude) {}

  void blocks(int count) {
    for (int b = 0; b < count; ++b) {
      for (int i = 0; i < kBlock; ++i) {
        const double t = static_cast<double>(frame_ + i) / kRate;
        left_[i] = right_[i] =
            static_cast<float>(amplitude_ * std::sin(2 * std::numbers::pi * 997 * t));
      }
      tap_.queues(AudioMix::master, list_);
      ProgramAudioTap::write(list_, left_, right_, frame_, false);
      frame_ += kBlock;
    }
    list_.clear();
  }
  void skip(int count) { frame_ += static_cast<std::int64_t>(count) * kBlock; }

 private:
  ProgramAudioTap& tap_;
  ProgramAudioQueueList list_;
  std::vector<float> left_, right_;
  double amplitude_;
  std::int64_t frame_ = 0;
};

class ProgramLoudness : public ::testing::Test {
 protected:
  ProgramAudioTap tap;
  testsupport::ManualTiming time;
  std::vector<Snapshot> published;
  std::unique_ptr<ProgramLoudnessMeter> meter = std::make_unique<ProgramLoudnessMeter>(
      tap, kRate, [this](const Snapshot& s) { published.push_back(s); }, time.timing());

  // Starting is asynchronous; a firing of the timer runs after it.
  void start() {
    const int before = time.startCount();
    meter->start(true);
    time.waitForStart(before);
    time.fire();
  }
  // n drains of 50 ms, each after five blocks.
  void run(MasterFeed& feed, int drains) {
    for (int i = 0; i < drains; ++i) {
      feed.blocks(5);
      time.tick();
    }
  }
  void idle(int drains) {
    for (int i = 0; i < drains; ++i) time.tick();
  }
  Snapshot latest() const { return published.empty() ? Snapshot::initial() : published.back(); }
};

TEST_F(ProgramLoudness, ShortTermAfter400Milliseconds) {
  EXPECT_EQ(time.startCount(), 0);
  start();
  EXPECT_EQ(time.startCount(), 1);
  EXPECT_EQ(time.interval(), 50ms);
  EXPECT_EQ(time.leeway(), 10ms);
  MasterFeed feed(tap);
  // The first time was the no-op firing; 300 ms of sound publishes nothing yet.
  run(feed, 4);
  EXPECT_FALSE(latest().shortTermLUFS);
  run(feed, 6);
  ASSERT_TRUE(latest().shortTermLUFS);
  EXPECT_NEAR(*latest().shortTermLUFS, -20.0, 0.11);
  ASSERT_TRUE(latest().integratedLUFS);
  EXPECT_NEAR(*latest().integratedLUFS, -20.0, 0.11);
  EXPECT_EQ(latest().lostBlockCount, 0u);
}

TEST_F(ProgramLoudness, BlocksStoppingLoseShortTermAfterASecondButKeepIntegrated) {
  start();
  MasterFeed feed(tap);
  run(feed, 40);
  ASSERT_TRUE(latest().shortTermLUFS && latest().integratedLUFS);
  const double integrated = *latest().integratedLUFS;
  idle(19);
  EXPECT_TRUE(latest().shortTermLUFS);
  idle(6);
  EXPECT_FALSE(latest().shortTermLUFS);
  EXPECT_EQ(latest().integratedLUFS, integrated);

  // Back: short-term again 400 ms later.
  feed.skip(200);
  run(feed, 10);
  EXPECT_TRUE(latest().shortTermLUFS);
}

TEST_F(ProgramLoudness, SilenceKeepsIntegratedAndPublishesOnlyChanges) {
  start();
  // Silence from the start: nothing to publish at all.
  MasterFeed silent(tap, 0);
  run(silent, 20);
  EXPECT_TRUE(published.empty());

  MasterFeed loud(tap);
  loud.skip(100);
  run(loud, 20);
  ASSERT_TRUE(latest().integratedLUFS);
  silent.skip(100);
  run(silent, 80);
  EXPECT_FALSE(latest().shortTermLUFS);
  const Snapshot settled = latest();
  const std::size_t count = published.size();
  run(silent, 40);
  EXPECT_EQ(published.size(), count);
  EXPECT_EQ(latest(), settled);
}

TEST_F(ProgramLoudness, ClearingEmptiesIntegratedAndKeepsShortTerm) {
  start();
  MasterFeed feed(tap);
  run(feed, 20);
  ASSERT_TRUE(latest().integratedLUFS);
  meter->clearIntegrated();
  time.fire();
  EXPECT_FALSE(latest().integratedLUFS);
  EXPECT_TRUE(latest().shortTermLUFS);
  run(feed, 10);
  EXPECT_TRUE(latest().integratedLUFS);
}

TEST_F(ProgramLoudness, LostBlocksAreCountedAcrossStopAndStart) {
  start();
  MasterFeed feed(tap);
  // 70 blocks without a drain: the queue holds 64.
  feed.blocks(70);
  idle(5);
  EXPECT_EQ(latest().lostBlockCount, 6u);
  meter->stop();
  start();
  feed.blocks(66);
  idle(5);
  EXPECT_EQ(latest().lostBlockCount, 8u);
  meter->stop();
  time.fire();
  // Stopped: nothing reaches the meter, nothing is lost.
  feed.blocks(100);
  start();
  idle(5);
  EXPECT_EQ(latest().lostBlockCount, 8u);
}

TEST_F(ProgramLoudness, DestroyingUnregistersFromTheTap) {
  start();
  meter.reset();
  ProgramAudioQueueList list;
  tap.queues(AudioMix::master, list);
  EXPECT_EQ(list.size(), 0u);
}

TEST(ProgramLoudnessSnapshot, RoundsToTenths) {
  EXPECT_EQ(Snapshot::roundedToTenth(-23.02), Snapshot::roundedToTenth(-23.04));
  EXPECT_EQ(Snapshot::roundedToTenth(-23.04), -23.0);
  EXPECT_EQ(Snapshot::roundedToTenth(-23.05), -23.1);
  EXPECT_EQ(Snapshot::roundedToTenth(std::nullopt), std::nullopt);
  EXPECT_EQ((Snapshot{Snapshot::roundedToTenth(-23.02), Snapshot::roundedToTenth(-14.96), 3}),
            (Snapshot{Snapshot::roundedToTenth(-23.04), Snapshot::roundedToTenth(-15.04), 3}));
}

TEST(LatestSnapshotHop, OnlyTheNewestOfTwoReachesTheMainQueue) {
  auto hop = std::make_shared<LatestSnapshotHop>();
  std::vector<Snapshot> delivered;
  hop->setDeliver([&](const Snapshot& s) { delivered.push_back(s); });
  std::thread meterQueue([&] {
    hop->post({-20.0, -21.0, 0});
    hop->post({-19.0, -21.0, 1});
  });
  meterQueue.join();
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(delivered, (std::vector<Snapshot>{{-19.0, -21.0, 1}}));
  hop->post({-18.0, std::nullopt, 1});
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(delivered.size(), 2u);
}

class ProgramLoudnessDisplayTest : public ::testing::Test {
 protected:
  ProgramAudioTap tap;
  testsupport::ManualTiming time;
  ProgramLoudnessDisplay display{tap, kRate, time.timing()};
  Observable<bool> streaming{false};

  void run(MasterFeed& feed, int drains) {
    for (int i = 0; i < drains; ++i) {
      feed.blocks(5);
      time.tick();
    }
    MainQueue::shared().runUntilIdle();
  }
};

TEST_F(ProgramLoudnessDisplayTest, StreamingStartClearsIntegrated) {
  display.start(streaming);
  MainQueue::shared().runUntilIdle();
  time.waitForStart(0);
  time.fire();
  MasterFeed feed(tap);
  run(feed, 20);
  ASSERT_TRUE(display.snapshot().get().integratedLUFS);
  streaming.set(true);
  MainQueue::shared().runUntilIdle();
  time.fire();
  MainQueue::shared().runUntilIdle();
  EXPECT_FALSE(display.snapshot().get().integratedLUFS);
  EXPECT_TRUE(display.snapshot().get().shortTermLUFS);
  // Still streaming: a further true does not clear again.
  run(feed, 10);
  ASSERT_TRUE(display.snapshot().get().integratedLUFS);
  streaming.set(true);
  MainQueue::shared().runUntilIdle();
  time.fire();
  MainQueue::shared().runUntilIdle();
  EXPECT_TRUE(display.snapshot().get().integratedLUFS);
}

TEST(ProgramLoudnessDisplayStart, StreamingAlreadyRunningClearsAtSubscription) {
  ProgramAudioTap tap;
  testsupport::ManualTiming time;
  std::vector<Snapshot> seen;
  {
    ProgramLoudnessDisplay display(tap, kRate, time.timing());
    // Fill integrated first, with the meter alone.
    display.meter().start(true);
    time.waitForStart(0);
    time.fire();
    MasterFeed feed(tap);
    for (int i = 0; i < 20; ++i) {
      feed.blocks(5);
      time.tick();
    }
    MainQueue::shared().runUntilIdle();
    ASSERT_TRUE(display.snapshot().get().integratedLUFS);
    Observable<bool> streaming{true};
    display.start(streaming);
    MainQueue::shared().runUntilIdle();
    time.fire();
    MainQueue::shared().runUntilIdle();
    EXPECT_FALSE(display.snapshot().get().integratedLUFS);
  }
  // Destroyed: unregistered from the tap.
  ProgramAudioQueueList list;
  tap.queues(AudioMix::master, list);
  EXPECT_EQ(list.size(), 0u);
  MainQueue::shared().runUntilIdle();
}

}  // namespace
}  // namespace vorlantic::audio
