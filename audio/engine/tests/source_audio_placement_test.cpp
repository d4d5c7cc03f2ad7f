#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/engine/live/source_audio_presentation_scheduler.h"
#include "audio/engine/live/source_audio_timeline_reporter.h"
#include "platform/testing/allocation_counter.h"

namespace vorlantic::source_audio_placement_test {
namespace {

constexpr std::int64_t rate = 48000;
constexpr std::int64_t block = 480;
constexpr std::int64_t base = 48000;  // frame position of host time 1 s

// The earliest stamp whose frame position is p: a block stamped so sits on exactly p.
MediaTimestamp stampOf(std::int64_t p) {
  return MediaTimestamp((p / rate) * 1'000'000'000 +
                        ((p % rate) * 1'000'000'000 + rate - 1) / rate);
}

using Placement = SourceAudioPresentationScheduler::Placement;

Placement placed(std::int64_t p, std::int64_t slip = 0, bool continuous = true) {
  return {stampOf(p), slip, continuous};
}
Placement dropped(std::int64_t slip = 0, bool continuous = true) {
  return {std::nullopt, slip, continuous};
}

struct Step {
  std::int64_t stampFrame;  // where the block's own stamp puts it
  Placement expected;
};

struct Scenario {
  std::string name;
  std::int64_t toleranceNanoseconds;
  std::int64_t aheadLimitNanoseconds;
  std::vector<Step> steps;  // all blocks of 480 frames at 48 kHz
};

// A first block at `base`, then blocks whose stamps lag the run by `lead` frames from
// block 1 on: `count` blocks in all.
std::vector<std::int64_t> leadingStamps(std::int64_t lead, std::int64_t count) {
  std::vector<std::int64_t> stamps{base};
  for (std::int64_t k = 1; k < count; ++k) stamps.push_back(base + k * block - lead);
  return stamps;
}

std::vector<Scenario> scenarios() {
  std::vector<Scenario> result;
  result.push_back({"first anchor, then continuous blocks",
                    80'000'000,
                    2'000'000'000,
                    {{base, placed(base)},
                     {base + 480, placed(base + 480)},
                     {base + 960 + 24, placed(base + 960)}}});  // jitter within tolerance
  result.push_back({"200 ms late re-anchors on its own frame",
                    80'000'000,
                    2'000'000'000,
                    {{base, placed(base)},
                     {base + 480 + 9600, placed(base + 480 + 9600, -200'000'000, false)},
                     {base + 960 + 9600, placed(base + 960 + 9600)}}});
  result.push_back({"more than 2 s ahead re-anchors instead of skipping",
                    80'000'000,
                    10'000'000'000,
                    {{base + 200'000, placed(base + 200'000)},
                     {base + 200'480 - 120'000, placed(base + 80'480, 2'500'000'000, false)}}});
  {
    // 30 ms ahead with a 10 ms tolerance: after one second of source frames, whole blocks
    // are dropped until nothing is left to skip; only the first drop carries the slip.
    Scenario s{"a lead held for a second drops whole blocks", 10'000'000, 2'000'000'000, {}};
    const std::vector<std::int64_t> stamps = leadingStamps(1440, 105);
    for (std::int64_t k = 0; k <= 100; ++k)
      s.steps.push_back({stamps[k], placed(base + k * block)});
    s.steps.push_back({stamps[101], dropped(30'000'000, false)});
    s.steps.push_back({stamps[102], dropped()});
    s.steps.push_back({stamps[103], dropped()});
    s.steps.push_back({stamps[104], placed(base + 101 * block)});
    result.push_back(s);
  }
  {
    // A lead of 1000 frames: two blocks dropped, the 40 frames left are forgiven.
    Scenario s{"a remainder of half a block or less is forgiven", 10'000'000, 2'000'000'000, {}};
    const std::vector<std::int64_t> stamps = leadingStamps(1000, 105);
    for (std::int64_t k = 0; k <= 100; ++k)
      s.steps.push_back({stamps[k], placed(base + k * block)});
    s.steps.push_back({stamps[101], dropped(20'833'333, false)});
    s.steps.push_back({stamps[102], dropped()});
    s.steps.push_back({stamps[103], placed(base + 101 * block)});
    s.steps.push_back({stamps[104], placed(base + 102 * block)});
    result.push_back(s);
  }
  {
    // 200 frames ahead on 480-frame blocks (tolerance 100 frames) never drops.
    Scenario s{"a lead of half a block or less never drops", 2'083'334, 2'000'000'000, {}};
    const std::vector<std::int64_t> stamps = leadingStamps(200, 250);
    for (std::int64_t k = 0; k < 250; ++k) s.steps.push_back({stamps[k], placed(base + k * block)});
    result.push_back(s);
  }
  {
    // Past the ahead limit (100 ms) less a block: skipping starts at once.
    Scenario s{"beyond the ahead limit skips at once", 10'000'000, 100'000'000, {}};
    const std::vector<std::int64_t> stamps = leadingStamps(4500, 12);
    s.steps.push_back({stamps[0], placed(base)});
    s.steps.push_back({stamps[1], dropped(93'750'000, false)});
    for (std::int64_t k = 2; k <= 9; ++k) s.steps.push_back({stamps[k], dropped()});
    s.steps.push_back({stamps[10], placed(base + block)});
    s.steps.push_back({stamps[11], placed(base + 2 * block)});
    result.push_back(s);
  }
  return result;
}

TEST(SourceAudioPresentationScheduler, PlacesBlocksAsTheScenariosSay) {
  for (const Scenario& scenario : scenarios()) {
    SCOPED_TRACE(scenario.name);
    SourceAudioPresentationScheduler scheduler;
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      SCOPED_TRACE("block " + std::to_string(i));
      EXPECT_EQ(scheduler.placement(block, rate, stampOf(step.stampFrame),
                                    scenario.toleranceNanoseconds, scenario.aheadLimitNanoseconds),
                step.expected);
    }
  }
}

TEST(SourceAudioPresentationScheduler, FirstBlockAnchorsOnItsFrame) {
  SourceAudioPresentationScheduler scheduler;
  EXPECT_EQ(
      scheduler.placement(480, 48000, MediaTimestamp(1'000'000'000), 80'000'000, 2'000'000'000),
      (Placement{MediaTimestamp(1'000'000'000), 0, true}));
  EXPECT_EQ(scheduler.anchorFramePosition, 48000);
  EXPECT_EQ(
      scheduler.placement(480, 48000, MediaTimestamp(1'010'000'000), 80'000'000, 2'000'000'000),
      (Placement{MediaTimestamp(1'010'000'000), 0, true}));
}

TEST(SourceAudioPresentationScheduler, AWatchThatFindsTooLittleToSkipStartsAgain) {
  SourceAudioPresentationScheduler scheduler;
  const std::vector<std::int64_t> stamps = leadingStamps(200, 103);
  for (std::int64_t k = 0; k <= 101; ++k)
    scheduler.placement(block, rate, stampOf(stamps[k]), 2'083'334, 2'000'000'000);
  EXPECT_FALSE(scheduler.aheadSinceSourceFrame);  // cleared after one second
  scheduler.placement(block, rate, stampOf(stamps[102]), 2'083'334, 2'000'000'000);
  EXPECT_EQ(scheduler.aheadSinceSourceFrame, stamps[102]);
  EXPECT_EQ(scheduler.leastAheadFrames, 200);
}

TEST(SourceAudioPresentationScheduler, EmptyBlocksAndRatesChangeNothing) {
  struct Case {
    std::int64_t frames;
    std::int64_t sampleRate;
  };
  for (const Case c : {Case{0, 48000}, Case{-5, 48000}, Case{480, 0}, Case{480, -1}}) {
    SourceAudioPresentationScheduler scheduler;
    scheduler.placement(480, 48000, MediaTimestamp(1'000'000'000), 80'000'000, 2'000'000'000);
    const SourceAudioPresentationScheduler before = scheduler;
    EXPECT_EQ(scheduler.placement(c.frames, c.sampleRate, MediaTimestamp(7'000'000'000), 80'000'000,
                                  2'000'000'000),
              (Placement{MediaTimestamp(7'000'000'000), 0, true}));
    EXPECT_EQ(scheduler, before);
    EXPECT_EQ(scheduler.presentationTime(c.frames, c.sampleRate, MediaTimestamp(9)),
              MediaTimestamp(9));
    EXPECT_EQ(scheduler, before);
  }
}

TEST(SourceAudioPresentationScheduler, RestartForgetsTheRun) {
  SourceAudioPresentationScheduler scheduler;
  scheduler.nextPresentationTime = MediaTimestamp(5);
  scheduler.placement(480, 48000, MediaTimestamp(1'000'000'000), 80'000'000, 2'000'000'000);
  scheduler.restart();
  EXPECT_EQ(scheduler, SourceAudioPresentationScheduler{});
  // The next block anchors a new run on its own stamp.
  EXPECT_EQ(
      scheduler.placement(480, 48000, MediaTimestamp(3'000'000'000), 80'000'000, 2'000'000'000),
      (Placement{MediaTimestamp(3'000'000'000), 0, true}));
}

TEST(SourceAudioPresentationScheduler, MediaBlocksFollowTheFirstAnchorWithoutDrift) {
  SourceAudioPresentationScheduler scheduler;
  EXPECT_EQ(scheduler.presentationTime(1024, 44100, MediaTimestamp(0)), MediaTimestamp(0));
  EXPECT_EQ(scheduler.presentationTime(1024, 44100, MediaTimestamp(777)),
            MediaTimestamp(23'219'955));
  EXPECT_EQ(scheduler.presentationTime(1024, 44100, MediaTimestamp(0)), MediaTimestamp(46'439'910));
  for (int k = 3; k < 44100; ++k)
    scheduler.presentationTime(1024, 44100, MediaTimestamp(k * 1'000'000'000ll));
  // 44100 blocks of 1024 frames are exactly 1024 s.
  EXPECT_EQ(scheduler.presentationTime(1024, 44100, MediaTimestamp(0)),
            MediaTimestamp(1'024'000'000'000));
  EXPECT_FALSE(scheduler.nextPresentationTime);
}

TEST(SourceAudioPresentationScheduler, HugeRatesAndTimesStayInRange) {
  // Products of late host times and rates exceed 64 bits on the way; nothing overflows.
  SourceAudioPresentationScheduler scheduler;
  const MediaTimestamp late(9'000'000'000'000'000'000);
  EXPECT_EQ(
      scheduler.placement(480, 384000, late, 9'000'000'000'000'000'000, 9'000'000'000'000'000'000)
          .presentationTime,
      late);
  const auto next = scheduler.placement(480, 384000, MediaTimestamp(late.nanoseconds() + 1'250'000),
                                        9'000'000'000'000'000'000, 9'000'000'000'000'000'000);
  EXPECT_EQ(next.presentationTime, MediaTimestamp(late.nanoseconds() + 1'250'000));
  EXPECT_TRUE(next.isContinuous);
  // A rate beyond what a position can hold places the block at its own stamp.
  SourceAudioPresentationScheduler wild;
  EXPECT_EQ(wild.placement(480, 9'000'000'000'000'000'000, late, 0, 0), (Placement{late, 0, true}));
}

TEST(SourceAudioPresentationScheduler, PlacingAllocatesNothing) {
  SourceAudioPresentationScheduler scheduler;
  const std::vector<std::int64_t> stamps = leadingStamps(1440, 2000);
  const AllocationCounter counter;
  for (const std::int64_t stamp : stamps)
    scheduler.placement(block, rate, stampOf(stamp), 10'000'000, 2'000'000'000);
  for (int k = 0; k < 2000; ++k) scheduler.presentationTime(block, rate, MediaTimestamp(0));
  EXPECT_EQ(counter.allocations(), 0u);
}

TEST(SourceAudioTimelineReporter, ReportsAtMostOnceASecond) {
  struct Call {
    std::uint64_t uptime;
    std::int64_t slip;
    std::optional<SourceAudioTimelineReporter::Report> expected;
  };
  const std::vector<Call> calls = {
      {5'000'000'000, -200'000'000, SourceAudioTimelineReporter::Report{-200, 0}},
      {5'500'000'000, 40'000'000, std::nullopt},
      {5'999'999'999, 40'000'000, std::nullopt},  // not more than 999,999,999 ns
      {6'000'000'000, 31'999'999, SourceAudioTimelineReporter::Report{31, 2}},
      {6'100'000'000, 1, std::nullopt},
      {9'000'000'000, -1'500'000, SourceAudioTimelineReporter::Report{-1, 1}},
  };
  SourceAudioTimelineReporter reporter;
  for (const Call& call : calls) {
    SCOPED_TRACE(call.uptime);
    EXPECT_EQ(reporter.report(call.slip, call.uptime), call.expected);
  }
}

}  // namespace
}  // namespace vorlantic::source_audio_placement_test
