#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "audio/loudness/live_loudness_measure.h"
#include "audio/loudness/loudness_meter.h"
#include "audio/tests/loudness_signals.h"

namespace vorlantic::audio {
namespace {

using namespace loudness_test;

// Feeds frames [from, from + count) of the signal as one block stamped with startFrame.
void feed(LiveLoudnessMeasure& measure, const Stereo& s, std::size_t from, std::size_t count,
          std::int64_t startFrame) {
  measure.add(std::span(s.left).subspan(from, count), std::span(s.right).subspan(from, count),
              startFrame);
}

// Feeds the whole signal in contiguous blocks, starting at startFrame.
std::int64_t feedAll(LiveLoudnessMeasure& measure, const Stereo& s, std::int64_t startFrame = 0,
                     std::size_t block = 480) {
  for (std::size_t offset = 0; offset < s.frames(); offset += block) {
    const std::size_t n = std::min(block, s.frames() - offset);
    feed(measure, s, offset, n, startFrame + static_cast<std::int64_t>(offset));
  }
  return startFrame + static_cast<std::int64_t>(s.frames());
}

double blockCount(const LiveLoudnessMeasure& measure) {
  return std::accumulate(measure.blocks.counts.begin(), measure.blocks.counts.end(), 0.0);
}

TEST(LoudnessLiveMeasure, AgreesWithLibebur128AndTheWholeFileMeter) {
  for (int rate : {44100, 48000}) {
    const auto s = noise(0.3, 12, rate, 5);
    LiveLoudnessMeasure measure(rate);
    feedAll(measure, s, 1000, 441);
    Reference reference(rate, EBUR128_MODE_I | EBUR128_MODE_S);
    reference.add(s);
    LoudnessMeter meter(rate);
    meter.add(s.left, s.right);

    ASSERT_TRUE(measure.shortTermLUFS() && reference.shortTerm());
    EXPECT_NEAR(*measure.shortTermLUFS(), *reference.shortTerm(), 0.01) << rate;
    ASSERT_TRUE(measure.blocks.integratedLUFS() && reference.integrated());
    EXPECT_NEAR(*measure.blocks.integratedLUFS(), *reference.integrated(), 0.01) << rate;
    EXPECT_NEAR(*measure.blocks.integratedLUFS(), *meter.integratedLoudness(), 1e-6) << rate;
  }
}

TEST(LoudnessLiveMeasure, ReferenceToneAndWhenShortTermIsFirstReported) {
  LiveLoudnessMeasure measure(48000);
  EXPECT_EQ(measure.subBlockFrameCount, 4800u);
  EXPECT_EQ(measure.shortTermFrameCount, 144000u);
  const auto s = tone(997, 1.0, 5, 48000);
  feed(measure, s, 0, 4800 * 4 - 1, 0);
  EXPECT_FALSE(measure.shortTermLUFS());
  EXPECT_FALSE(measure.blocks.integratedLUFS());
  feed(measure, s, 4800 * 4 - 1, 1, 4800 * 4 - 1);
  ASSERT_TRUE(measure.shortTermLUFS());
  EXPECT_EQ(blockCount(measure), 1);
  feed(measure, s, 4800 * 4, s.frames() - 4800 * 4, 4800 * 4);
  EXPECT_NEAR(*measure.shortTermLUFS(), 0.0, 0.01);
  EXPECT_NEAR(*measure.blocks.integratedLUFS(), 0.0, 0.06);
  EXPECT_EQ(blockCount(measure), 47);
}

TEST(LoudnessLiveMeasure, ShortTermCoversTheLastThreeSeconds) {
  LiveLoudnessMeasure measure(48000);
  Stereo s = tone(997, amplitudeFor(-10), 5, 48000);
  s.append(tone(997, amplitudeFor(-40), 3, 48000));
  feedAll(measure, s);
  EXPECT_NEAR(*measure.shortTermLUFS(), -40, 0.05);
  // The integrated value keeps the loud part; the quiet one is below its relative gate,
  // all but the blocks that straddle the change.
  EXPECT_NEAR(*measure.blocks.integratedLUFS(), -10, 0.2);

  // Silence for three seconds: nothing above the absolute gate remains.
  feedAll(measure, Stereo{std::vector<float>(144000), std::vector<float>(144000)},
          static_cast<std::int64_t>(s.frames()));
  EXPECT_FALSE(measure.shortTermLUFS());
  EXPECT_TRUE(measure.blocks.integratedLUFS());
}

TEST(LoudnessLiveMeasure, BlocksContinueSubBlocksAcrossAnySize) {
  const auto s = noise(0.4, 3.37, 48000, 11);
  LiveLoudnessMeasure whole(48000);
  feed(whole, s, 0, s.frames(), 500);
  for (std::size_t block : {1u, 7u, 480u, 4801u, 50000u}) {
    LiveLoudnessMeasure pieces(48000);
    feedAll(pieces, s, 500, block);
    EXPECT_EQ(pieces.blocks, whole.blocks) << block;
    EXPECT_EQ(pieces.recentSubBlocks, whole.recentSubBlocks) << block;
    EXPECT_EQ(pieces.currentSubBlockFrames, whole.currentSubBlockFrames) << block;
    EXPECT_EQ(pieces.expectedStartFrame, whole.expectedStartFrame) << block;
  }
  EXPECT_EQ(whole.expectedStartFrame, 500 + static_cast<std::int64_t>(s.frames()));
}

TEST(LoudnessLiveMeasure, ShortGapKeepsTheWindowButDelaysTheNextBlock) {
  LiveLoudnessMeasure measure(48000);
  const auto s = tone(997, 0.5, 10, 48000);
  feed(measure, s, 0, 96000 + 2400, 0);  // 2 s and half a sub-block
  EXPECT_EQ(blockCount(measure), 17);
  const auto before = measure.shortTermLUFS();
  ASSERT_TRUE(before);

  // One second missing: the half sub-block is dropped, the short-term window stays.
  const std::int64_t resume = 96000 + 2400 + 48000;
  feed(measure, s, 150000, 4800 * 3, resume);
  EXPECT_EQ(measure.contiguousSubBlocks, 3u);
  EXPECT_EQ(measure.currentSubBlockFrames, 0u);
  EXPECT_EQ(blockCount(measure), 17);
  ASSERT_TRUE(measure.shortTermLUFS());
  EXPECT_NEAR(*measure.shortTermLUFS(), *before, 0.05);
  feed(measure, s, 150000 + 4800 * 3, 4800, resume + 4800 * 3);
  EXPECT_EQ(blockCount(measure), 18);

  // A jump back of less than three seconds behaves the same.
  feed(measure, s, 0, 4800, resume);
  EXPECT_EQ(measure.contiguousSubBlocks, 1u);
  EXPECT_TRUE(measure.shortTermLUFS());
}

TEST(LoudnessLiveMeasure, LongGapOrJumpBackForgetsTheShortTermWindow) {
  for (std::int64_t jump : {144000, 500000, -144000, -1000000}) {
    LiveLoudnessMeasure measure(48000);
    const auto s = tone(997, 0.5, 4, 48000);
    const std::int64_t start = 2000000;
    feed(measure, s, 0, 96000, start);
    const double blocksBefore = blockCount(measure);
    const std::int64_t next = start + 96000 + jump;
    feed(measure, s, 96000, 4800 * 3, next);
    EXPECT_FALSE(measure.shortTermLUFS()) << jump;
    EXPECT_EQ(measure.recentSubBlockCount, 3u);
    EXPECT_EQ(blockCount(measure), blocksBefore) << jump;
    feed(measure, s, 96000 + 4800 * 3, 4800, next + 4800 * 3);
    ASSERT_TRUE(measure.shortTermLUFS()) << jump;
    EXPECT_EQ(blockCount(measure), blocksBefore + 1);
    // The filters started again from rest, so the new blocks read the tone's level.
    EXPECT_NEAR(*measure.shortTermLUFS(), 20 * std::log10(0.5), 0.3) << jump;
  }
}

TEST(LoudnessLiveMeasure, JustUnderThreeSecondsIsAShortGap) {
  LiveLoudnessMeasure measure(48000);
  const auto s = tone(997, 0.5, 3, 48000);
  feed(measure, s, 0, 48000, 0);
  feed(measure, s, 48000, 4800, 48000 + 143999);
  EXPECT_TRUE(measure.shortTermLUFS());
  EXPECT_EQ(measure.recentSubBlockCount, 11u);
}

TEST(LoudnessLiveMeasure, UnevenBuffersAdvanceByTheShorter) {
  LiveLoudnessMeasure measure(48000);
  std::vector<float> left(1000, 0.1f);
  std::vector<float> right(600, 0.1f);
  measure.add(left, right, 40);
  EXPECT_EQ(measure.expectedStartFrame, 640);
  EXPECT_EQ(measure.currentSubBlockFrames, 600u);
  measure.add(right, left, 640);
  EXPECT_EQ(measure.currentSubBlockFrames, 1200u);
}

TEST(LoudnessLiveMeasure, NonFiniteSamplesBehaveExactlyLikeZeros) {
  const auto clean = tone(997, 0.5, 3, 48000);
  Stereo bad = clean;
  Stereo zeroed = clean;
  const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  for (std::size_t i = 100; i < clean.frames(); i += 1009) {
    bad.left[i] = values[i % 3];
    bad.right[i + 3] = values[(i + 1) % 3];
    zeroed.left[i] = 0;
    zeroed.right[i + 3] = 0;
  }
  LiveLoudnessMeasure a(48000);
  LiveLoudnessMeasure b(48000);
  feedAll(a, bad);
  feedAll(b, zeroed);
  EXPECT_EQ(a.blocks, b.blocks);
  EXPECT_EQ(a.recentSubBlocks, b.recentSubBlocks);
  EXPECT_EQ(a.shortTermLUFS(), b.shortTermLUFS());
  EXPECT_TRUE(a.shortTermLUFS());
}

TEST(LoudnessLiveMeasure, RatesBelowTwoAreOne) {
  for (int rate : {1, 0, -48000}) {
    LiveLoudnessMeasure measure(rate);
    EXPECT_EQ(measure.sampleRate, 1);
    EXPECT_EQ(measure.subBlockFrameCount, 1u);
    EXPECT_EQ(measure.shortTermFrameCount, 30u);
  }
}

}  // namespace
}  // namespace vorlantic::audio
