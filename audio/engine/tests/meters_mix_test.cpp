#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "audio/engine/meters/mix_audio_activity_meter_store.h"
#include "audio/meters/input_audio_activity_level.h"
#include "audio/tests/manual_timing.h"
#include "platform/main_queue.h"

namespace vorlantic::audio {
namespace {

using namespace std::chrono_literals;
using Level = InputAudioActivityLevel;

void pumpMain() { MainQueue::shared().runUntilIdle(); }

class MixMeters : public ::testing::Test {
 protected:
  testsupport::ManualTiming time;
  MixAudioActivityMeterStore store{time.timing()};

  Level shown(AudioMix mix) {
    pumpMain();
    return store.source(mix)->level.get();
  }
  void publish() {
    time.tick();
    pumpMain();
  }
};

TEST_F(MixMeters, PublishesTheMaximumWithinAPeriod) {
  EXPECT_EQ(time.interval(), 50ms);
  EXPECT_EQ(time.leeway(), 5ms);
  std::thread worker([&] {
    store.submit(AudioMix::busC, {0.5f, 0.1f, 0, 0});
    store.submit(AudioMix::busC, {0.2f, 0.4f, 0, 0});
  });
  worker.join();
  publish();
  EXPECT_EQ(shown(AudioMix::busC), (Level{0.5f, 0.4f, 0.5f, 0.4f}));
  EXPECT_EQ(shown(AudioMix::master), Level::zero());
}

TEST_F(MixMeters, LatestLevelAroundReset) {
  EXPECT_EQ(store.latestLevel(AudioMix::master), Level::zero());
  store.submit(AudioMix::master, {0.8f, 0.8f, 0, 0});
  publish();
  const Level published{0.8f, 0.8f, 0.8f, 0.8f};
  EXPECT_EQ(store.latestLevel(AudioMix::master), published);
  store.reset();
  EXPECT_EQ(store.latestLevel(AudioMix::master), published);
  publish();
  const Level falling = store.latestLevel(AudioMix::master);
  EXPECT_LT(falling.leftPeak, 0.8f);
  EXPECT_GT(falling.leftPeak, 0.5f);
  EXPECT_EQ(falling.leftHold, 0.8f);
  // Every mix was reset to zero, so each now has a state and reads zero.
  EXPECT_EQ(store.latestLevel(AudioMix::busH), Level::zero());
}

TEST_F(MixMeters, AFallenMeterIsUnpublishedAndComesBackAtOnce) {
  int changes = 0;
  auto subscription =
      store.source(AudioMix::busA)->level.subscribe(MainQueue::shared(), [&](const Level&) {
        ++changes;
      });
  store.submit(AudioMix::busA, {1, 1, 0, 0});
  for (int i = 0; i < 100; ++i) publish();
  EXPECT_EQ(shown(AudioMix::busA), Level::zero());
  const int afterFalling = changes;
  for (int i = 0; i < 5; ++i) publish();
  EXPECT_EQ(changes, afterFalling);
  store.submit(AudioMix::busA, {0.3f, 0.2f, 0, 0});
  publish();
  EXPECT_EQ(shown(AudioMix::busA), (Level{0.3f, 0.2f, 0.3f, 0.2f}));
  EXPECT_EQ(changes, afterFalling + 1);
}

TEST_F(MixMeters, TheSoloStoreCarriesMasterOnly) {
  MixAudioActivityMeterStore solo{time.timing()};
  solo.submit(AudioMix::master, {0.7f, 0.6f, 0, 0});
  time.tick();
  pumpMain();
  EXPECT_EQ(solo.latestLevel(AudioMix::master), (Level{0.7f, 0.6f, 0.7f, 0.6f}));
  for (const AudioMix mix : audioMixBuses) {
    EXPECT_EQ(solo.latestLevel(mix), Level::zero());
    EXPECT_EQ(solo.source(mix)->level.get(), Level::zero());
  }
}

TEST(MixMeterStore, DestroyingWhileTheRealTimerRunsIsSafe) {
  for (int i = 0; i < 20; ++i) {
    auto store = std::make_unique<MixAudioActivityMeterStore>();
    store->submit(AudioMix::master, {0.5f, 0.5f, 0, 0});
    store.reset();
  }
  pumpMain();
}

}  // namespace
}  // namespace vorlantic::audio
