#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "audio/meters/audio_meter_ballistics.h"
#include "audio/meters/input_audio_activity_level.h"
#include "audio/meters/input_audio_activity_meter_store.h"
#include "audio/tests/manual_timing.h"
#include "platform/main_queue.h"

namespace vorlantic::audio {
namespace {

using namespace std::chrono_literals;
using Level = InputAudioActivityLevel;
using Scheduled = InputAudioActivityMeterStore::Scheduled;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

void pumpMain() { MainQueue::shared().runUntilIdle(); }

// ---- Levels ----

TEST(InputAudioActivityLevel, MeasuresTheLargestFiniteMagnitudeOfEachChannel) {
  struct Case {
    const char* name;
    std::vector<float> left;
    std::vector<float> right;
    Level expected;
  };
  const Case cases[] = {
      {"peaks", {0.1f, -0.5f, 0.25f}, {0.2f, 0.3f, -0.7f}, {0.5f, 0.7f, 0, 0}},
      {"NaN and infinities skipped",
       {kNaN, 0.25f, -kInf},
       {kInf, -0.125f, kNaN},
       {0.25f, 0.125f, 0, 0}},
      {"long blocks",
       {0.1f, kNaN, -0.2f, kInf, 0.3f, -kInf, 0.1f, 0.1f, 0.1f, -0.9f, kNaN, 0.1f, 0.1f},
       {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, -kInf, 0.5f, 0.1f, 0.2f, -0.6f},
       {0.9f, 0.6f, 0, 0}},
      {"unequal lengths", {1.0f, 1.0f}, {1.0f}, {}},
      {"empty", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Level::measure(c.left, c.right, 0), c.expected);
  }
}

TEST(InputAudioActivityLevel, GainOfSixDecibelsAboutDoublesThePeaks) {
  const std::vector<float> left{0.1f, -0.2f}, right{0.05f, 0.0f};
  const Level plain = Level::measure(left, right, 0);
  const Level louder = Level::measure(left, right, 6);
  EXPECT_NEAR(louder.leftPeak / plain.leftPeak, 1.995, 0.001);
  EXPECT_NEAR(louder.rightPeak / plain.rightPeak, 1.995, 0.001);
  EXPECT_EQ(louder.leftHold, 0);
  EXPECT_EQ(louder.rightHold, 0);
}

TEST(InputAudioActivityLevel, PowerSum) {
  const Level a{0.5f, 0.25f, 0.75f, 1.0f};
  EXPECT_EQ(Level::powerSum(std::vector<Level>{a}), a);
  EXPECT_EQ(Level::powerSum(std::vector<Level>{}), Level::zero());
  const Level twice = Level::powerSum(std::vector<Level>{a, a});
  EXPECT_FLOAT_EQ(twice.leftPeak, 0.5f * std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(twice.rightPeak, 0.25f * std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(twice.leftHold, 0.75f * std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(twice.rightHold, std::sqrt(2.0f));
}

TEST(SourceMeterPoint, EqualityAndGain) {
  EXPECT_EQ(SourceMeterPoint::arriving(), SourceMeterPoint::arriving());
  EXPECT_EQ(SourceMeterPoint::leaving(-3), SourceMeterPoint::leaving(-3));
  EXPECT_NE(SourceMeterPoint::leaving(-3), SourceMeterPoint::leaving(0));
  EXPECT_NE(SourceMeterPoint::arriving(), SourceMeterPoint::leaving(0));
  EXPECT_EQ(SourceMeterPoint::leaving(-3).gainDecibels(), -3);
  EXPECT_FALSE(SourceMeterPoint::arriving().isOutput());
}

// ---- Ballistics ----

TEST(AudioMeterBallistics, FullScaleBlockThenSilence) {
  // Steps of 1/16 s, so that the ages add up exactly.
  constexpr double dt = 1.0 / 16;
  AudioMeterBallistics meter;
  const Level full{1, 1, 0, 0};
  EXPECT_EQ(meter.step(full, dt), (Level{1, 1, 1, 1}));
  bool barReachedZero = false;
  for (int n = 1; n <= 100; ++n) {
    const double t = n * dt;
    const Level shown = meter.step(Level::zero(), dt);
    SCOPED_TRACE(t);
    // The bar: a 0.3 s time constant, exactly 0 once under -60 dB (after 2.07 s).
    const double bar = std::exp(-t / 0.3);
    if (bar >= 0.0011) {
      EXPECT_NEAR(shown.leftPeak, bar, 1e-5);
    } else if (bar < 0.00099) {
      EXPECT_EQ(shown.leftPeak, 0);
      barReachedZero = true;
    }
    EXPECT_EQ(shown.leftPeak, shown.rightPeak);
    // The hold: kept 1.5 s, then 20 dB per second, 0 after 4.5 s; never below the bar.
    if (t <= 1.5) {
      EXPECT_EQ(shown.leftHold, 1.0f);
    } else if (t < 4.5) {
      EXPECT_NEAR(20 * std::log10(shown.leftHold), -20 * (t - 1.5), 1e-3);
    } else if (t > 4.5) {
      EXPECT_EQ(shown.leftHold, 0);
    }
    EXPECT_GE(shown.leftHold, shown.leftPeak);
  }
  EXPECT_TRUE(barReachedZero);
}

TEST(AudioMeterBallistics, RisesAtOnceAndKeepsSidesApart) {
  AudioMeterBallistics meter;
  meter.step({0.2f, 0.9f, 0, 0}, 0.05);
  const Level shown = meter.step({0.6f, 0.1f, 0, 0}, 0.05);
  EXPECT_EQ(shown.leftPeak, 0.6f);
  EXPECT_EQ(shown.leftHold, 0.6f);
  EXPECT_NEAR(shown.rightPeak, 0.9 + (0.1 - 0.9) * (1 - std::exp(-0.05 / 0.3)), 1e-6);
  EXPECT_EQ(shown.rightHold, 0.9f);
  EXPECT_EQ(meter.rightHold.age, 0.05);
}

TEST(AudioMeterBallistics, ZeroElapsedTimeDoesNotFall) {
  AudioMeterBallistics meter;
  meter.step({0.5f, 0.5f, 0, 0}, 0.05);
  EXPECT_EQ(meter.step(Level::zero(), 0), (Level{0.5f, 0.5f, 0.5f, 0.5f}));
}

// ---- Input meters ----

class InputMeters : public ::testing::Test {
 protected:
  testsupport::ManualTiming time;
  InputAudioActivityMeterStore store{time.timing()};
  const Uuid input = Uuid::random();

  Level shown(const Uuid& id, bool output = false) {
    pumpMain();
    auto source = store.source(id);
    return output ? source->outputLevel.get() : source->level.get();
  }
  void publish() {
    time.tick();
    pumpMain();
  }
  // Runs work on a thread of its own, as the lanes and the worker do.
  template <class Work>
  static void onThread(Work work) {
    std::thread thread(work);
    thread.join();
  }
  std::int64_t mediaNow() const { return 5'000'000'000; }
};

TEST_F(InputMeters, PublishesEvery50MillisecondsOnTheQueue) {
  EXPECT_EQ(time.startCount(), 1);
  EXPECT_EQ(time.firstDelay(), 50ms);
  EXPECT_EQ(time.interval(), 50ms);
  EXPECT_EQ(time.leeway(), 5ms);
  EXPECT_EQ(shown(input), Level::zero());
}

TEST_F(InputMeters, AReadingAheadShowsOnlyOnceTheMixHasRenderedPastIt) {
  const Level reading{0.5f, 0.25f, 0, 0};
  onThread([&] {
    store.schedule({input, false, mediaNow() + 300'000'000, reading});
    store.releaseRendered(mediaNow() + 100'000'000);
  });
  publish();
  EXPECT_EQ(shown(input), Level::zero());
  onThread([&] { store.releaseRendered(mediaNow() + 300'000'001); });
  publish();
  EXPECT_EQ(shown(input), (Level{0.5f, 0.25f, 0.5f, 0.25f}));
}

TEST_F(InputMeters, WhenTheMixStopsWaitingReadingsShowWithinAQuarterSecond) {
  onThread([&] {
    store.schedule({input, true, mediaNow() + 10'000'000'000, {0.5f, 0.5f, 0, 0}});
    store.releaseRendered(mediaNow());
  });
  int ticks = 0;
  while (shown(input, true) == Level::zero() && ticks < 20) {
    publish();
    ++ticks;
  }
  // The mix counts as stopped after 250 ms; the next publication shows the reading.
  EXPECT_EQ(ticks, 5);
  EXPECT_EQ(shown(input, true).leftPeak, 0.5f);
  EXPECT_EQ(shown(input), Level::zero());
}

TEST_F(InputMeters, TwoReadingsInOnePeriodPublishTheirMaximum) {
  onThread([&] {
    store.schedule({input, false, mediaNow(), {0.5f, 0.1f, 0, 0}});
    store.schedule({input, false, mediaNow() + 1, {0.2f, 0.4f, 0, 0}});
    store.releaseRendered(mediaNow() + 10);
  });
  publish();
  EXPECT_EQ(shown(input), (Level{0.5f, 0.4f, 0.5f, 0.4f}));
}

TEST_F(InputMeters, ResetLetsBothMetersFallRatherThanJump) {
  onThread([&] {
    store.schedule({input, false, mediaNow(), {0.8f, 0.8f, 0, 0}});
    store.schedule({input, true, mediaNow(), {0.6f, 0.6f, 0, 0}});
    store.schedule({input, false, mediaNow() + 100'000'000, {0.9f, 0.9f, 0, 0}});
    store.releaseRendered(mediaNow() + 1);
  });
  publish();
  onThread([&] {
    store.reset(input);
    store.reset(input);
    store.releaseRendered(mediaNow() + 200'000'000);
  });
  publish();
  const Level arriving = shown(input), leaving = shown(input, true);
  // The waiting 0.9 was forgotten; the meters fall from 0.8 and 0.6.
  EXPECT_LT(arriving.leftPeak, 0.8f);
  EXPECT_GT(arriving.leftPeak, 0.5f);
  EXPECT_EQ(arriving.leftHold, 0.8f);
  EXPECT_LT(leaving.leftPeak, 0.6f);
  EXPECT_GT(leaving.leftPeak, 0.3f);
}

TEST_F(InputMeters, AReadingPastTheWaitingCapacityShowsAtTheNextPublication) {
  const Uuid ahead = Uuid::random();
  onThread([&] {
    for (std::size_t i = 0; i < InputAudioActivityMeterStore::scheduledCapacity; ++i) {
      store.schedule({ahead, false, mediaNow() + 10'000'000'000, {0.1f, 0.1f, 0, 0}});
    }
    store.schedule({input, false, mediaNow() + 10'000'000'000, {0.3f, 0.3f, 0, 0}});
    store.releaseRendered(mediaNow());
  });
  publish();
  EXPECT_EQ(shown(input).leftPeak, 0.3f);
  EXPECT_EQ(shown(ahead), Level::zero());
}

TEST_F(InputMeters, LevelsBeyondTheInputCapacityAreDroppedAndCounted) {
  std::vector<Uuid> inputs(InputAudioActivityMeterStore::inputCapacity + 1);
  for (auto& id : inputs) id = Uuid::random();
  onThread([&] {
    for (const auto& id : inputs) store.schedule({id, false, mediaNow(), {0.5f, 0.5f, 0, 0}});
  });
  publish();
  EXPECT_EQ(store.droppedLevelCount(), 1u);
  EXPECT_EQ(shown(inputs.front()).leftPeak, 0.5f);
  EXPECT_EQ(shown(inputs.back()), Level::zero());
  // Emptied by the publication, so there is room again.
  onThread([&] { store.schedule({inputs.back(), false, mediaNow(), {0.5f, 0.5f, 0, 0}}); });
  publish();
  EXPECT_EQ(shown(inputs.back()).leftPeak, 0.5f);
}

TEST_F(InputMeters, AFallenMeterStopsBeingPublished) {
  int changes = 0;
  auto subscription =
      store.source(input)->level.subscribe(MainQueue::shared(), [&](const Level&) { ++changes; });
  onThread([&] { store.schedule({input, false, mediaNow(), {1, 1, 0, 0}}); });
  for (int i = 0; i < 100; ++i) publish();
  EXPECT_EQ(shown(input), Level::zero());
  const int afterFalling = changes;
  for (int i = 0; i < 10; ++i) publish();
  EXPECT_EQ(changes, afterFalling);
}

TEST_F(InputMeters, TheLanePathRunsManyTimes) {
  // The lanes' path of a long show: scheduling, releasing and publishing in turn.
  std::thread lane([&] {
    for (int block = 0; block < 20'000; ++block) {
      const std::int64_t at = mediaNow() + block * 10'000'000ll;
      store.schedule({input, false, at, {0.25f, 0.25f, 0, 0}});
      store.schedule({input, true, at, {0.5f, 0.5f, 0, 0}});
      store.releaseRendered(at - 100'000'000);
    }
  });
  for (int i = 0; i < 20; ++i) time.tick();
  lane.join();
  publish();
  EXPECT_EQ(store.droppedLevelCount(), 0u);
  EXPECT_EQ(shown(input, true).leftHold, 0.5f);
}

TEST(InputMeterStore, DestroyingWhileTheRealTimerRunsIsSafe) {
  for (int i = 0; i < 20; ++i) {
    auto store = std::make_unique<InputAudioActivityMeterStore>();
    store->schedule({Uuid::random(), false, 0, {0.5f, 0.5f, 0, 0}});
    store.reset();
  }
  pumpMain();
}

}  // namespace
}  // namespace vorlantic::audio
