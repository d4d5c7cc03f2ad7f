#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "outputs/replay/program_replay_ring.h"

namespace vorlantic {
namespace {

constexpr std::int64_t second = 1'000'000'000;
const std::uint32_t avc1 = fourCharacterCode("avc1");

ReplayVideoSample packet(std::int64_t startNanoseconds, std::int64_t durationNanoseconds,
                         bool keyframe, std::size_t bytes = 100, bool withRecord = true) {
  auto made = std::make_shared<EncodedVideoPacket>();
  made->data.assign(bytes, 0x11);
  made->presentationTime = MediaTime{startNanoseconds, 1'000'000'000, MediaTime::valid, 0};
  made->decodeTime = made->presentationTime;
  made->duration = MediaTime{durationNanoseconds, 1'000'000'000, MediaTime::valid, 0};
  made->isKeyframe = keyframe;
  if (keyframe && withRecord) made->parameterSets = std::vector<std::uint8_t>{1, 2, 3};
  return made;
}

// One-second groups at 10 frames a second, from `fromSecond` on.
void appendSeconds(ProgramReplayRing& ring, int fromSecond, int seconds, std::size_t bytes = 100) {
  for (int s = fromSecond; s < fromSecond + seconds; ++s)
    for (int f = 0; f < 10; ++f)
      ring.appendVideo(packet(s * second + f * second / 10, second / 10, f == 0, bytes), avc1, 1280,
                       720);
}

ProgramReplayRingStatistics statistics(ProgramReplayRing& ring) {
  std::lock_guard guard(ring.lock());
  return ring.statisticsLocked();
}

TEST(ProgramReplayRing, KeepsWholeGroupsWithinItsDurationAndBudget) {
  struct Case {
    const char* name;
    std::int64_t durationSeconds;
    std::int64_t budget;
    int appendedSeconds;
    std::size_t bytesPerFrame;
    std::int64_t heldSegments;
    double heldSeconds;
    bool isFull;
  };
  const Case cases[] = {
      {"within both limits", 10, 1 << 30, 5, 100, 5, 5.0, false},
      {"exactly the duration", 10, 1 << 30, 10, 100, 10, 10.0, false},
      {"past the duration", 10, 1 << 30, 14, 100, 10, 10.0, true},
      {"past the budget", 60, 3000, 6, 100, 3, 3.0, true},
      {"the newest group alone over the budget", 60, 500, 4, 100, 1, 1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramReplayRing ring(c.durationSeconds, c.budget, 48000);
    appendSeconds(ring, 0, c.appendedSeconds, c.bytesPerFrame);
    const auto held = statistics(ring);
    EXPECT_EQ(held.segmentCount, c.heldSegments);
    EXPECT_DOUBLE_EQ(held.heldSeconds, c.heldSeconds);
    EXPECT_EQ(held.heldByteCount, c.heldSegments * 10 * static_cast<std::int64_t>(c.bytesPerFrame));
    EXPECT_EQ(held.isFull, c.isFull);
  }
}

TEST(ProgramReplayRing, NeverEvictsItsNewestGroupAndStaysFullUntilReset) {
  ProgramReplayRing ring(2, 1 << 30, 48000);
  // One group of 5 s: longer than the ring, kept whole.
  for (int f = 0; f < 50; ++f)
    ring.appendVideo(packet(f * second / 10, second / 10, f == 0), avc1, 64, 64);
  EXPECT_EQ(statistics(ring).segmentCount, 1);
  EXPECT_DOUBLE_EQ(statistics(ring).heldSeconds, 5.0);
  EXPECT_FALSE(statistics(ring).isFull);

  appendSeconds(ring, 5, 1);  // evicts the long group
  EXPECT_TRUE(statistics(ring).isFull);
  appendSeconds(ring, 6, 1, 1);  // small groups later keep it full
  EXPECT_TRUE(statistics(ring).isFull);

  ring.reset();
  const auto after = statistics(ring);
  EXPECT_FALSE(after.isFull);
  EXPECT_EQ(after.resetCount, 1u);
  EXPECT_EQ(after.segmentCount, 0);
  EXPECT_FALSE(ring.cut(10).has_value());
}

TEST(ProgramReplayRing, StartsOnlyAtAKeyframeThatCarriesItsFormat) {
  ProgramReplayRing ring(10, 1 << 30, 48000);
  ring.appendVideo(packet(0, second / 10, false), avc1, 64, 64);
  ring.appendVideo(packet(second / 10, second / 10, true, 100, false), avc1, 64, 64);
  EXPECT_EQ(statistics(ring).segmentCount, 0);
  EXPECT_FALSE(ring.cut(10).has_value());

  // Without a record a ProRes keyframe still opens a group: it needs none.
  ring.appendVideo(packet(2 * second / 10, second / 10, true, 100, false),
                   fourCharacterCode("apcs"), 64, 64);
  EXPECT_EQ(statistics(ring).segmentCount, 1);
  ring.appendVideo(packet(3 * second / 10, second / 10, true), avc1, 64, 64);
  const auto cut = ring.cut(0);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->formatDescription->decoderConfiguration, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(cut->formatDescription->width, 64);
}

TEST(ProgramReplayRing, CutsFromTheKeyframeAtOrBeforeTheAskedStart) {
  struct Case {
    const char* name;
    double lastSeconds;
    std::int64_t startSecond;
    std::size_t sampleCount;
    double shortfall;
  };
  const Case cases[] = {
      {"no seconds: the newest group", 0, 7, 10, 0},
      {"on a group boundary", 3, 5, 30, 0},
      {"inside a group: back to its keyframe", 2.5, 5, 30, 0},
      {"more than is held", 10, 2, 60, 4},
  };
  ProgramReplayRing ring(6, 1 << 30, 48000);
  appendSeconds(ring, 0, 8);  // holds 2 … 8 s
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cut = ring.cut(c.lastSeconds);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->startNanoseconds, c.startSecond * second);
    EXPECT_EQ(cut->endNanoseconds, 8 * second);
    EXPECT_EQ(cut->samples.size(), c.sampleCount);
    EXPECT_TRUE(cut->samples.front()->isKeyframe);
    EXPECT_NEAR(cut->shortfallSeconds, c.shortfall, 1e-9);
  }
}

TEST(ProgramReplayRing, ACutSharesThePacketsItHolds) {
  ProgramReplayRing ring(10, 1 << 30, 48000);
  appendSeconds(ring, 0, 2);
  const auto first = ring.cut(10);
  const auto second = ring.cut(10);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->samples.size(), second->samples.size());
  for (std::size_t i = 0; i < first->samples.size(); ++i)
    EXPECT_EQ(first->samples[i].get(), second->samples[i].get());
}

TEST(ProgramReplayRing, CutsTheSoundOfTheSameSpan) {
  ProgramReplayRing ring(10, 1 << 30, 1000);
  {
    std::lock_guard guard(ring.lock());
    std::vector<float> left(3000), right(3000);
    for (std::size_t i = 0; i < left.size(); ++i) {
      left[i] = static_cast<float>(i);
      right[i] = -static_cast<float>(i);
    }
    ring.audio().write(500, 3000, left, right);  // frames 500 … 3500 at 1 kHz
  }
  appendSeconds(ring, 0, 4);  // pictures 0 … 4 s
  const auto cut = ring.cut(4);
  ASSERT_TRUE(cut && cut->audio);
  EXPECT_EQ(cut->audio->startFrame, 500);
  EXPECT_EQ(cut->audio->missingLeadingFrames, 500);
  EXPECT_EQ(cut->audio->missingTrailingFrames, 500);
  ASSERT_EQ(cut->audio->left.size(), 3000u);
  EXPECT_EQ(cut->audio->left[10], 10.0f);
  EXPECT_EQ(cut->audio->right[10], -10.0f);
}

TEST(ReplayPCMRing, WritesJumpsAndReads) {
  ReplayPCMRing ring(10, 2);  // 20 frames
  const std::vector<float> ones(5, 1.0f), twos(5, 2.0f);
  ring.write(100, 5, ones, ones);
  ring.write(107, 5, twos, twos);  // a gap of 2 frames is silenced
  auto read = ring.read(100, 112);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->left, (std::vector<float>{1, 1, 1, 1, 1, 0, 0, 2, 2, 2, 2, 2}));

  struct Case {
    const char* name;
    std::int64_t from, to;
    bool found;
    std::int64_t start, leading, trailing;
  };
  const Case cases[] = {
      {"empty range", 105, 105, false, 0, 0, 0},
      {"before the held range", 10, 90, false, 0, 0, 0},
      {"after the held range", 200, 300, false, 0, 0, 0},
      {"overlapping both ends", 95, 120, true, 100, 5, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = ring.read(c.from, c.to);
    ASSERT_EQ(got.has_value(), c.found);
    if (!got) continue;
    EXPECT_EQ(got->startFrame, c.start);
    EXPECT_EQ(got->missingLeadingFrames, c.leading);
    EXPECT_EQ(got->missingTrailingFrames, c.trailing);
    EXPECT_EQ(static_cast<std::int64_t>(got->left.size()), c.to - c.leading - c.trailing - c.from);
  }

  // A jump past the whole ring leaves it silent apart from the new block.
  ring.write(1000, 5, twos, twos);
  EXPECT_EQ(ring.newestFrame(), 1005);
  EXPECT_EQ(ring.oldestFrame(), 985);
  read = ring.read(985, 1005);
  ASSERT_TRUE(read);
  for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(read->left[i], 0.0f) << i;
  for (std::size_t i = 15; i < 20; ++i) EXPECT_EQ(read->left[i], 2.0f) << i;

  ring.reset();
  EXPECT_FALSE(ring.hasContent());
  EXPECT_FALSE(ring.read(985, 1005));
}

TEST(ReplayGOPSegment, RoundsTimesHalfAwayFromZero) {
  EXPECT_EQ(ReplayGOPSegment::nanoseconds(MediaTime{1, 3, MediaTime::valid, 0}), 333'333'333);
  EXPECT_EQ(ReplayGOPSegment::nanoseconds(MediaTime{2, 3, MediaTime::valid, 0}), 666'666'667);
  EXPECT_EQ(ReplayGOPSegment::nanoseconds(MediaTime{-2, 3, MediaTime::valid, 0}), -666'666'667);
  EXPECT_EQ(ReplayGOPSegment::nanoseconds(MediaTime{5, 3, 0, 0}), 0);
}

}  // namespace
}  // namespace vorlantic
