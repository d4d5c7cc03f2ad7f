#include "audio/engine/live/stereo_latency_compensator.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/testing/allocation_counter.h"

namespace vorlantic {
namespace {

// Runs input through the compensator in blocks of the given size; both sides carry the
// same ramp, the right one negated.
std::vector<float> delayedRamp(StereoLatencyCompensator& compensator, std::size_t frames,
                               std::size_t blockSize, float first = 1) {
  std::vector<float> left(frames);
  std::iota(left.begin(), left.end(), first);
  std::vector<float> right(frames);
  for (std::size_t i = 0; i < frames; ++i) right[i] = -left[i];
  for (std::size_t offset = 0; offset < frames; offset += blockSize) {
    const std::size_t n = std::min(blockSize, frames - offset);
    compensator.process(left.data() + offset, right.data() + offset, static_cast<std::int64_t>(n));
  }
  for (std::size_t i = 0; i < frames; ++i) EXPECT_EQ(right[i], -left[i]) << i;
  return left;
}

std::vector<float> rampDelayedBy(std::size_t frames, std::size_t delay, float first = 1) {
  std::vector<float> expected(frames, 0.0f);
  for (std::size_t i = delay; i < frames; ++i) expected[i] = first + static_cast<float>(i - delay);
  return expected;
}

TEST(StereoLatencyCompensator, ANegativeDelayIsRefusedWithItsValue) {
  try {
    StereoLatencyCompensator compensator(-5, 10);
    ADD_FAILURE();
  } catch (const StereoLatencyCompensatorError& error) {
    EXPECT_EQ(error.value().delayFrameCount, -5);
    EXPECT_EQ(error, StereoLatencyCompensatorError({-5}));
  }
}

TEST(StereoLatencyCompensator, CapacityIsAtLeastTheDelay) {
  EXPECT_EQ(StereoLatencyCompensator(7).capacityFrameCount(), 7);
  EXPECT_EQ(StereoLatencyCompensator(7, 3).capacityFrameCount(), 7);
  EXPECT_EQ(StereoLatencyCompensator(2, 10).capacityFrameCount(), 10);
}

TEST(StereoLatencyCompensator, DelaysAcrossBlockBordersAndRingWraps) {
  struct Case {
    std::int64_t delay;
    std::optional<std::int64_t> capacity;
    std::size_t blockSize;
  };
  const Case cases[] = {
      {0, 0, 16}, {3, 3, 64}, {3, 3, 2}, {4, 10, 1}, {4, 10, 7}, {10, 10, 3}, {5, std::nullopt, 32},
  };
  for (const Case& c : cases) {
    StereoLatencyCompensator compensator(c.delay, c.capacity);
    EXPECT_EQ(delayedRamp(compensator, 64, c.blockSize),
              rampDelayedBy(64, static_cast<std::size_t>(c.delay)))
        << "delay " << c.delay << " in blocks of " << c.blockSize;
  }
}

TEST(StereoLatencyCompensator, AnImpulseComesOutDelayFramesLater) {
  StereoLatencyCompensator compensator(3, 3);
  std::vector<float> left = {1, 0, 0, 0, 0, 0};
  std::vector<float> right = left;
  compensator.process(left.data(), right.data(), 6);
  EXPECT_EQ(left, (std::vector<float>{0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(right, left);
}

TEST(StereoLatencyCompensator, DelayChangesAreClampedAndKeepTheRecordedAudio) {
  StereoLatencyCompensator compensator(2, 10);
  compensator.setDelayFrameCount(15);
  EXPECT_EQ(compensator.delayFrameCount(), 10);
  compensator.setDelayFrameCount(-3);
  EXPECT_EQ(compensator.delayFrameCount(), 0);

  compensator.setDelayFrameCount(2);
  EXPECT_EQ(delayedRamp(compensator, 8, 8), rampDelayedBy(8, 2));
  // Raising the delay to 4 repeats the two frames that were already played.
  compensator.setDelayFrameCount(4);
  EXPECT_EQ(delayedRamp(compensator, 4, 4, 9), (std::vector<float>{5, 6, 7, 8}));
}

TEST(StereoLatencyCompensator, AtDelayZeroItStillRecords) {
  StereoLatencyCompensator compensator(0, 4);
  EXPECT_EQ(delayedRamp(compensator, 6, 6), rampDelayedBy(6, 0));
  compensator.setDelayFrameCount(2);
  EXPECT_EQ(delayedRamp(compensator, 2, 2, 7), (std::vector<float>{5, 6}));
  compensator.reset();
  EXPECT_EQ(delayedRamp(compensator, 3, 3), rampDelayedBy(3, 2));
}

TEST(StereoLatencyCompensator, ProcessingAllocatesNothing) {
  StereoLatencyCompensator compensator(100, 200);
  std::vector<float> left(480, 0.5f);
  std::vector<float> right(480, 0.5f);
  const AllocationCounter counter;
  for (int i = 0; i < 1000; ++i) {
    compensator.process(left.data(), right.data(), 480);
    if (i % 100 == 0) compensator.setDelayFrameCount(i / 10);
  }
  EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
}  // namespace vorlantic
