#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "audio/engine/live/live_audio_mix_planes.h"
#include "audio/engine/live/live_audio_output_error.h"
#include "audio/engine/live/live_audio_timeline_accumulator.h"
#include "audio/engine/live/live_audio_worker.h"
#include "platform/testing/allocation_counter.h"

namespace vorlantic {
namespace {

// At 1 000 Hz a frame lasts a millisecond, so times read as frame positions.
constexpr std::int64_t kTimelineRate = 1000;
constexpr std::int64_t kTimelineQuantum = 10;

MediaTimestamp atMillisecond(std::int64_t milliseconds) {
  return MediaTimestamp(milliseconds * 1'000'000);
}

// A block of frameCount frames for every mix, each plane holding value + plane index.
struct TimelineBlock {
  explicit TimelineBlock(std::int64_t frameCount, float value = 1, std::int64_t mixCount = 9)
      : storage(mixCount, frameCount) {
    for (std::size_t p = 0; p < storage.pointers().size(); ++p)
      std::fill(storage.pointers()[p], storage.pointers()[p] + frameCount,
                value + static_cast<float>(p));
  }
  LiveAudioMixPlanes planes() { return storage.planes(storage.capacity()); }
  LiveAudioMixPlaneStorage storage;
};

struct RenderedQuantum {
  std::vector<std::vector<float>> planes;
  std::int64_t startNanoseconds;
  std::int64_t startFrame;
  bool jumped;
  std::vector<float> soloLeft;
  std::vector<float> soloRight;
  bool hasSolo;
};

std::vector<RenderedQuantum> renderAt(LiveAudioTimelineAccumulator& timeline, MediaTimestamp now,
                                      std::optional<std::int64_t> maximum = std::nullopt) {
  std::vector<RenderedQuantum> quanta;
  timeline.renderReadyPlanes(now, maximum,
                             [&](const LiveAudioMixPlanes& planes, MediaTimestamp start,
                                 std::int64_t startFrame, bool jumped, const SoloRender& solo) {
                               RenderedQuantum q{{},
                                                 start.nanoseconds(),
                                                 startFrame,
                                                 jumped,
                                                 {solo.left, solo.left + solo.frameCount},
                                                 {solo.right, solo.right + solo.frameCount},
                                                 solo.hasSignal};
                               for (std::int64_t p = 0; p < 2 * planes.mixCount; ++p) {
                                 const float* plane = planes.plane(static_cast<std::size_t>(p));
                                 q.planes.emplace_back(plane, plane + planes.frameCount);
                               }
                               quanta.push_back(std::move(q));
                             });
  return quanta;
}

LiveAudioTimelineAccumulator smallTimeline(std::int64_t grace = 0, std::int64_t capacity = 100) {
  return LiveAudioTimelineAccumulator(kTimelineRate, kTimelineQuantum, grace, capacity, 4, 9);
}

TEST(LiveAudioTimeline, ConstructionChecksItsArgumentsInOrder) {
  using E = LiveAudioTimelineError;
  struct Case {
    std::int64_t rate, quantum, grace, capacity, quanta;
    E expected;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, -1, 0, 0, E(E::InvalidSampleRate{0}),
       "The live audio timeline sample rate must be positive; received 0."},
      {48000, 0, -1, 0, 0, E(E::InvalidQuantumFrameCount{0}),
       "The live audio timeline quantum must be positive; received 0 frames."},
      {48000, 480, -1, 0, 0, E(E::InvalidGraceFrameCount{-1}),
       "The live audio timeline grace must not be negative; received -1 frames."},
      {48000, 480, 0, 479, 0, E(E::InvalidCapacityFrameCount{479}),
       "The live audio timeline capacity must contain at least one quantum; received 479 "
       "frames."},
      {48000, 480, 0, 480, 0, E(E::InvalidMaximumRenderQuantumCount{0}),
       "The live audio timeline must render at least one quantum per pass; received 0."},
  };
  for (const Case& c : cases) {
    try {
      LiveAudioTimelineAccumulator(c.rate, c.quantum, c.grace, c.capacity, c.quanta, 9);
      ADD_FAILURE() << c.text;
    } catch (const E& error) {
      EXPECT_EQ(error, c.expected);
      EXPECT_STREQ(error.what(), c.text);
    }
  }
  EXPECT_STREQ(E(E::MismatchedSourceBufferCounts{3, 4}).what(),
               "Live audio source buffers must have equal lengths; received 3 and 4 frames.");
  EXPECT_STREQ(E(E::TimestampConversionOverflow{}).what(),
               "The live audio timestamp cannot be represented on the Show sample timeline.");
}

TEST(LiveAudioTimeline, WorkerSizesFollowTheRate) {
  EXPECT_EQ(LiveAudioTimelineAccumulator::quantumFrameCount(48000), 480);
  EXPECT_EQ(LiveAudioTimelineAccumulator::initialGraceFrameCount(48000), 4800);
  EXPECT_EQ(LiveAudioTimelineAccumulator::quantumFrameCount(44100), 441);
  EXPECT_EQ(LiveAudioTimelineAccumulator::quantumFrameCount(1), 1);
  EXPECT_EQ(LiveAudioWorker::timelineCapacityFrameCount(2400, 48000), 56832);
  // Four playouts when they are more.
  EXPECT_EQ(LiveAudioWorker::timelineCapacityFrameCount(48000, 48000), 192000);
  EXPECT_EQ(LiveAudioWorker::timelineCapacityNanoseconds(56832, 48000), 1'184'000'000);
}

TEST(LiveAudioTimeline, CapacityArithmeticThatOverflowsIsAPlayoutError) {
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {2400, 0},
      {-1, 48000},
      {std::numeric_limits<std::int64_t>::max(), 48000},
      {std::numeric_limits<std::int64_t>::max() / 3, 1},
  };
  for (const auto& [playout, rate] : cases) {
    EXPECT_THROW(LiveAudioWorker::timelineCapacityFrameCount(playout, rate), LiveAudioOutputError)
        << playout << " at " << rate;
  }
  try {
    LiveAudioWorker::timelineCapacityFrameCount(1, 0);
  } catch (const LiveAudioOutputError& error) {
    EXPECT_EQ(error.kind(), LiveAudioOutputError::Kind::invalidPlayoutConfiguration);
    EXPECT_STREQ(error.what(),
                 "The Show audio sample rate and playout buffer produce an invalid frame count.");
  }
}

TEST(LiveAudioTimeline, ARingThatCannotBeAllocatedIsAPlayoutError) {
  EXPECT_THROW(LiveAudioTimelineAccumulator(48000, 480, 0, std::int64_t{1} << 60, 4, 9),
               LiveAudioOutputError);
}

TEST(LiveAudioTimeline, BeforeTheFirstPassEveryBlockIsKeptWhole) {
  LiveAudioTimelineAccumulator timeline = smallTimeline();
  TimelineBlock block(30);
  EXPECT_EQ(timeline.submit(block.planes(), atMillisecond(0)), LiveAudioTimelinePlacement::kept);
  EXPECT_EQ(timeline.submit(block.planes(), atMillisecond(1'000'000)),
            LiveAudioTimelinePlacement::kept);
  EXPECT_EQ(timeline.statistics().acceptedFrameCount, 60u);
  EXPECT_FALSE(timeline.nextRenderFrame());
}

TEST(LiveAudioTimeline, TheFirstPassOnlyAnchorsAtTheAlignedHorizon) {
  LiveAudioTimelineAccumulator timeline = smallTimeline(20);
  EXPECT_TRUE(renderAt(timeline, atMillisecond(1037)).empty());
  // Horizon 1017, aligned down to 1010.
  EXPECT_EQ(timeline.nextRenderFrame(), 1010);
}

TEST(LiveAudioTimeline, PlacementAgainstTheNextRenderFrame) {
  struct Case {
    const char* name;
    std::int64_t start, frames;
    LiveAudioTimelinePlacement placement;
    LiveAudioTimelineStatistics statistics;
  };
  // Anchored at 1000 with a ring of 100 frames.
  const Case cases[] = {
      {"wholly late", 980, 20, LiveAudioTimelinePlacement::late, {.lateFrameCount = 20}},
      {"ends at next", 990, 10, LiveAudioTimelinePlacement::late, {.lateFrameCount = 10}},
      {"straddles next",
       995,
       10,
       LiveAudioTimelinePlacement::kept,
       {.acceptedFrameCount = 5, .trimmedFrameCount = 5}},
      {"fits the ring", 1000, 100, LiveAudioTimelinePlacement::kept, {.acceptedFrameCount = 100}},
      {"ends beyond the ring",
       1090,
       11,
       LiveAudioTimelinePlacement::early,
       {.rejectedFutureFrameCount = 11}},
      {"starts inside, reaches beyond",
       1001,
       100,
       LiveAudioTimelinePlacement::early,
       {.rejectedFutureFrameCount = 100}},
  };
  for (const Case& c : cases) {
    LiveAudioTimelineAccumulator timeline = smallTimeline();
    renderAt(timeline, atMillisecond(1005));
    ASSERT_EQ(timeline.nextRenderFrame(), 1000);
    TimelineBlock block(c.frames);
    EXPECT_EQ(timeline.submit(block.planes(), atMillisecond(c.start)), c.placement) << c.name;
    EXPECT_EQ(timeline.statistics(), c.statistics) << c.name;
  }
}

TEST(LiveAudioTimeline, SourcesSumAndMissingFramesRenderAsSilence) {
  LiveAudioTimelineAccumulator timeline = smallTimeline();
  renderAt(timeline, atMillisecond(1000));
  TimelineBlock first(10, 1);
  TimelineBlock second(5, 10);
  timeline.submit(first.planes(), atMillisecond(1000));
  timeline.submit(second.planes(), atMillisecond(1002));
  const std::vector<RenderedQuantum> quanta = renderAt(timeline, atMillisecond(1010));
  ASSERT_EQ(quanta.size(), 1u);
  const RenderedQuantum& q = quanta[0];
  EXPECT_EQ(q.startFrame, 1000);
  EXPECT_EQ(q.startNanoseconds, 1'000'000'000);
  EXPECT_FALSE(q.jumped);
  ASSERT_EQ(q.planes.size(), 18u);
  for (std::size_t p = 0; p < 18; ++p) {
    const float one = 1 + static_cast<float>(p);
    const float ten = 10 + static_cast<float>(p);
    const std::vector<float> expected = {one,       one,       one + ten, one + ten, one + ten,
                                         one + ten, one + ten, one,       one,       one};
    EXPECT_EQ(q.planes[p], expected) << "plane " << p;
  }
  // Handed out once: the next quantum holds nothing.
  const std::vector<RenderedQuantum> next = renderAt(timeline, atMillisecond(1020));
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].planes[0], std::vector<float>(10, 0.0f));
  EXPECT_EQ(timeline.statistics().renderedFrameCount, 20u);
}

TEST(LiveAudioTimeline, OnlyRoutedMixesAreAdded) {
  LiveAudioTimelineAccumulator timeline = smallTimeline();
  renderAt(timeline, atMillisecond(1000));
  TimelineBlock block(10);
  timeline.submit(block.planes(), atMillisecond(1000), 0b101);
  const std::vector<RenderedQuantum> quanta = renderAt(timeline, atMillisecond(1010));
  ASSERT_EQ(quanta.size(), 1u);
  for (std::size_t mix = 0; mix < 9; ++mix) {
    const bool routed = mix == 0 || mix == 2;
    EXPECT_EQ(quanta[0].planes[2 * mix][0], routed ? 1.0f + 2 * mix : 0.0f) << mix;
    EXPECT_EQ(quanta[0].planes[2 * mix + 1][9], routed ? 2.0f + 2 * mix : 0.0f) << mix;
  }
}

TEST(LiveAudioTimeline, ABlockOfFewerMixesLeavesTheOthersSilent) {
  LiveAudioTimelineAccumulator timeline = smallTimeline();
  renderAt(timeline, atMillisecond(1000));
  TimelineBlock block(10, 1, 2);
  timeline.submit(block.planes(), atMillisecond(1000));
  const std::vector<RenderedQuantum> quanta = renderAt(timeline, atMillisecond(1010));
  ASSERT_EQ(quanta.size(), 1u);
  EXPECT_EQ(quanta[0].planes[3][0], 4.0f);
  EXPECT_EQ(quanta[0].planes[4][0], 0.0f);
}

TEST(LiveAudioTimeline, QuantaEndingAtTheHorizonAreReadyAndAPassTakesAtMostFour) {
  LiveAudioTimelineAccumulator timeline = smallTimeline(20);
  renderAt(timeline, atMillisecond(1020));  // anchors at 1000
  EXPECT_TRUE(renderAt(timeline, atMillisecond(1029)).empty());
  EXPECT_EQ(renderAt(timeline, atMillisecond(1030)).size(), 1u);
  const std::vector<RenderedQuantum> quanta = renderAt(timeline, atMillisecond(1070));
  ASSERT_EQ(quanta.size(), 4u);
  for (std::size_t i = 0; i < quanta.size(); ++i) {
    EXPECT_EQ(quanta[i].startFrame, 1010 + 10 * static_cast<std::int64_t>(i));
    EXPECT_FALSE(quanta[i].jumped);
  }
}

TEST(LiveAudioTimeline, CatchUpSkipsToTheLastQuantaAndFlagsTheJump) {
  struct Case {
    std::optional<std::int64_t> maximum;
    std::int64_t firstStart;
    std::size_t count;
    std::uint64_t skipped;
  };
  const Case cases[] = {
      {std::nullopt, 1160, 4, 160},
      {1, 1190, 1, 190},
      {0, 1190, 1, 190},
      {9, 1160, 4, 160},
  };
  for (const Case& c : cases) {
    LiveAudioTimelineAccumulator timeline = smallTimeline(0, 1000);
    renderAt(timeline, atMillisecond(1000));
    const std::vector<RenderedQuantum> quanta = renderAt(timeline, atMillisecond(1200), c.maximum);
    ASSERT_EQ(quanta.size(), c.count);
    EXPECT_EQ(quanta[0].startFrame, c.firstStart);
    EXPECT_TRUE(quanta[0].jumped);
    for (std::size_t i = 1; i < quanta.size(); ++i) EXPECT_FALSE(quanta[i].jumped);
    EXPECT_EQ(timeline.statistics().skippedRenderFrameCount, c.skipped);
  }
}

TEST(LiveAudioTimeline, ClockSteppingBackBeyondTheRingReanchorsOnce) {
  LiveAudioTimelineAccumulator timeline = smallTimeline();
  renderAt(timeline, atMillisecond(5000));
  renderAt(timeline, atMillisecond(5010));
  EXPECT_TRUE(renderAt(timeline, atMillisecond(1000)).empty());
  EXPECT_EQ(timeline.statistics().recoveredTimelineCount, 1u);
  EXPECT_EQ(timeline.nextRenderFrame(), 1000);
  EXPECT_TRUE(renderAt(timeline, atMillisecond(1005)).empty());
  EXPECT_EQ(timeline.statistics().recoveredTimelineCount, 1u);
  TimelineBlock block(10);
  EXPECT_EQ(timeline.submit(block.planes(), atMillisecond(1000)), LiveAudioTimelinePlacement::kept);
  const std::vector<RenderedQuantum> quanta = renderAt(timeline, atMillisecond(1010));
  ASSERT_EQ(quanta.size(), 1u);
  EXPECT_EQ(quanta[0].startFrame, 1000);
  EXPECT_TRUE(quanta[0].jumped);
  EXPECT_EQ(quanta[0].planes[0][0], 1.0f);
}

TEST(LiveAudioTimeline, SoloIsReportedOnlyForQuantaThatCarryIt) {
  LiveAudioTimelineAccumulator timeline = smallTimeline();
  renderAt(timeline, atMillisecond(1000));
  std::vector<RenderedQuantum> quanta = renderAt(timeline, atMillisecond(1010));
  ASSERT_EQ(quanta.size(), 1u);
  EXPECT_FALSE(quanta[0].hasSolo);
  EXPECT_EQ(quanta[0].soloLeft, std::vector<float>(10, 0.0f));

  const std::vector<float> left(5, 0.5f);
  const std::vector<float> right(5, -0.5f);
  timeline.submitSolo(left, right, atMillisecond(1012));
  timeline.submitSolo(left, right, atMillisecond(1012));  // two soloed strips sum
  quanta = renderAt(timeline, atMillisecond(1020));
  ASSERT_EQ(quanta.size(), 1u);
  EXPECT_TRUE(quanta[0].hasSolo);
  EXPECT_EQ(quanta[0].soloLeft, (std::vector<float>{0, 0, 1, 1, 1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(quanta[0].soloRight[2], -1.0f);

  // Solo has stopped: silent buffers, no signal.
  quanta = renderAt(timeline, atMillisecond(1030));
  ASSERT_EQ(quanta.size(), 1u);
  EXPECT_FALSE(quanta[0].hasSolo);
  EXPECT_EQ(quanta[0].soloLeft, std::vector<float>(10, 0.0f));
  EXPECT_EQ(quanta[0].soloRight, std::vector<float>(10, 0.0f));

  EXPECT_THROW(timeline.submitSolo(left, std::vector<float>(4), atMillisecond(1040)),
               LiveAudioTimelineError);
}

TEST(LiveAudioTimeline, LateAndEarlySoloIsDropped) {
  LiveAudioTimelineAccumulator timeline = smallTimeline();
  renderAt(timeline, atMillisecond(1000));
  const std::vector<float> samples(10, 1.0f);
  timeline.submitSolo(samples, samples, atMillisecond(990));
  timeline.submitSolo(samples, samples, atMillisecond(1095));
  const std::vector<RenderedQuantum> quanta = renderAt(timeline, atMillisecond(1010));
  ASSERT_EQ(quanta.size(), 1u);
  EXPECT_FALSE(quanta[0].hasSolo);
  EXPECT_EQ(timeline.statistics(), (LiveAudioTimelineStatistics{.renderedFrameCount = 10}));
}

TEST(LiveAudioTimeline, ResetReturnsToTheUnanchoredState) {
  LiveAudioTimelineAccumulator timeline = smallTimeline();
  renderAt(timeline, atMillisecond(1000));
  TimelineBlock block(10);
  timeline.submit(block.planes(), atMillisecond(1000));
  timeline.submit(block.planes(), atMillisecond(500));
  timeline.reset();
  EXPECT_EQ(timeline.statistics(), LiveAudioTimelineStatistics{});
  EXPECT_FALSE(timeline.nextRenderFrame());
  EXPECT_EQ(timeline.submit(block.planes(), atMillisecond(500)), LiveAudioTimelinePlacement::kept);
  renderAt(timeline, atMillisecond(1000));
  const std::vector<RenderedQuantum> quanta = renderAt(timeline, atMillisecond(1010));
  ASSERT_EQ(quanta.size(), 1u);
  // The block placed at 1000 before the reset is gone.
  EXPECT_EQ(quanta[0].planes[0], std::vector<float>(10, 0.0f));
}

TEST(LiveAudioTimeline, GraceIsSetInMillisecondsAtTheRate) {
  LiveAudioTimelineAccumulator timeline(48000, 480, 4800, 56832, 4, 9);
  timeline.setGraceMilliseconds(80);
  EXPECT_EQ(timeline.graceFrameCount(), 3840);
  timeline.setGraceMilliseconds(-5);
  EXPECT_EQ(timeline.graceFrameCount(), 0);
  timeline.setGraceFrameCount(-1);
  EXPECT_EQ(timeline.graceFrameCount(), 0);
}

TEST(LiveAudioTimeline, At48kHzAPassHandsOutQuantaEndingByTheHorizon) {
  LiveAudioTimelineAccumulator timeline(48000, 480, 3840, 56832, 4, 9);
  // 10 s: frame 480 000, horizon 476 160, a multiple of the quantum.
  renderAt(timeline, MediaTimestamp(10'000'000'000));
  EXPECT_EQ(timeline.nextRenderFrame(), 476'160);
  const std::vector<RenderedQuantum> quanta = renderAt(timeline, MediaTimestamp(10'010'000'000));
  ASSERT_EQ(quanta.size(), 1u);
  EXPECT_EQ(quanta[0].startFrame, 476'160);
  EXPECT_EQ(quanta[0].startNanoseconds, 9'920'000'000);
}

TEST(LiveAudioTimeline, NearHostTimeZeroNothingIsWrittenOutsideTheRing) {
  // The horizon lies before time 0 at first: quanta that would start before it cannot be
  // stamped and are reported, and the block at time 0 is still heard once they are past.
  LiveAudioTimelineAccumulator timeline(48000, 480, 4800, 56832, 4, 9);
  TimelineBlock block(480);
  EXPECT_EQ(timeline.submit(block.planes(), MediaTimestamp(0)), LiveAudioTimelinePlacement::kept);
  renderAt(timeline, MediaTimestamp(5'000'000));
  ASSERT_LT(*timeline.nextRenderFrame(), 0);
  EXPECT_EQ(*timeline.nextRenderFrame() % 480, 0);
  std::int64_t failures = 0;
  std::optional<RenderedQuantum> atZero;
  for (std::int64_t now = 10'000'000; now <= 200'000'000 && !atZero; now += 5'000'000) {
    try {
      for (RenderedQuantum& q : renderAt(timeline, MediaTimestamp(now))) {
        EXPECT_GE(q.startFrame, 0);
        if (q.startFrame == 0) atZero = std::move(q);
      }
    } catch (const MediaTimingError&) {
      ++failures;
    }
  }
  EXPECT_GT(failures, 0);
  ASSERT_TRUE(atZero);
  EXPECT_EQ(atZero->planes[0], std::vector<float>(480, 1.0f));
  EXPECT_THROW(timeline.timestamp(-1), MediaTimingError);
  EXPECT_EQ(LiveAudioTimelineAccumulator::framePosition(-1, 48000), -1);
  EXPECT_EQ(LiveAudioTimelineAccumulator::nanoseconds(-1, 48000), -20834);
}

TEST(LiveAudioTimeline, TimesBeyondTheFrameAxisOverflow) {
  LiveAudioTimelineAccumulator timeline(384000, 3840, 0, 56832, 4, 9);
  TimelineBlock block(10);
  EXPECT_NO_THROW(timeline.submit(block.planes(), MediaTimestamp(1'000'000'000)));
  // Fits the frame axis only a few frames short of its end.
  EXPECT_THROW(
      LiveAudioTimelineAccumulator::framePosition(std::numeric_limits<std::int64_t>::max(),
                                                  std::numeric_limits<std::int64_t>::max()),
      LiveAudioTimelineError);
  EXPECT_THROW(
      LiveAudioTimelineAccumulator::nanoseconds(std::numeric_limits<std::int64_t>::max(), 1),
      LiveAudioTimelineError);
}

TEST(LiveAudioTimeline, SubmittingAndRenderingAllocateNothing) {
  LiveAudioTimelineAccumulator timeline(48000, 480, 3840, 56832, 4, 9);
  TimelineBlock block(480);
  const std::vector<float> solo(480, 0.25f);
  std::int64_t now = 1'000'000'000;
  timeline.renderReadyPlanes(
      MediaTimestamp(now), std::nullopt,
      [](const LiveAudioMixPlanes&, MediaTimestamp, std::int64_t, bool, const SoloRender&) {});
  std::int64_t handed = 0;
  const AllocationCounter counter;
  for (int i = 0; i < 2000; ++i) {
    now += 10'000'000;
    timeline.submit(block.planes(), MediaTimestamp(now), 0b111);
    timeline.submitSolo(solo, solo, MediaTimestamp(now));
    timeline.renderReadyPlanes(MediaTimestamp(now), std::nullopt,
                               [&](const LiveAudioMixPlanes&, MediaTimestamp, std::int64_t, bool,
                                   const SoloRender&) { ++handed; });
  }
  timeline.reset();
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_EQ(counter.frees(), 0u);
  EXPECT_GT(handed, 1900);
}

}  // namespace
}  // namespace vorlantic
