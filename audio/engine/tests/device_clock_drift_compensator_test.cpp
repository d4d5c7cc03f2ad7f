#include "audio/engine/live/device_clock_drift_compensator.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorlantic::device_clock_drift_compensator_test {
namespace {

const Uuid source = Uuid::random();

DeviceAudioSample block(std::int64_t frames, std::int64_t rate, float value = 0.25f) {
  std::vector<float> samples(static_cast<std::size_t>(frames), value);
  TimestampedMediaSampleDescriptor descriptor;
  descriptor.sourceID = source;
  descriptor.streamKind = MediaStreamKind::audio;
  return DeviceAudioSample::copying(descriptor, rate, samples, samples);
}

MediaTimestamp at(std::int64_t nanoseconds) { return MediaTimestamp(1'000'000'000 + nanoseconds); }

TEST(DeviceClockDriftCompensator, AnswersEachBlockOneCallLateFittedToTheNextStart) {
  struct Case {
    std::int64_t frames;
    std::int64_t rate;
    std::int64_t spacingNanoseconds;
    std::optional<std::size_t> answered;
  };
  const std::vector<Case> cases = {
      {480, 48000, 10'000'000, 480},           // unchanged
      {441, 44100, 10'000'000, 480},           // to the show's rate
      {480, 48000, 10'083'334, 484},           // 484 frames apart: within the tolerance of 5
      {480, 48000, 10'125'000, std::nullopt},  // 486 frames apart: dropped
      {40, 48000, 875'000, 42},                // a short block keeps a tolerance of 2
      {480, 48000, 20'000'000, std::nullopt},  // a missing block drops the earlier one
  };
  for (const Case& c : cases) {
    DeviceClockDriftCompensator compensator(48000);
    EXPECT_FALSE(compensator.process(block(c.frames, c.rate), at(0)));
    const auto answer = compensator.process(block(c.frames, c.rate), at(c.spacingNanoseconds));
    ASSERT_EQ(answer.has_value(), c.answered.has_value())
        << c.frames << " " << c.spacingNanoseconds;
    if (!answer) continue;
    EXPECT_EQ(answer->left.size(), *c.answered);
    EXPECT_EQ(answer->sampleRate, 48000);
    EXPECT_EQ(answer->descriptor.timing.presentationTime, at(0));
    EXPECT_EQ(answer->descriptor.timing.duration.nanoseconds(),
              compensator.durationNanoseconds(static_cast<std::int64_t>(*c.answered)));
    for (float sample : answer->left) EXPECT_FLOAT_EQ(sample, 0.25f);
  }
}

TEST(DeviceClockDriftCompensator, AnInvalidBlockClearsThePendingOne) {
  DeviceClockDriftCompensator compensator(48000);
  EXPECT_FALSE(compensator.process(block(480, 48000), at(0)));
  EXPECT_FALSE(compensator.process(block(8193, 48000), at(10'000'000)));
  EXPECT_FALSE(compensator.pending());
  EXPECT_FALSE(compensator.process(block(480, 48000), at(20'000'000)));
  EXPECT_TRUE(compensator.process(block(480, 48000), at(30'000'000)));
}

TEST(DeviceClockDriftCompensator, InterpolatesIntoTheNextBlocksFirstSample) {
  std::vector<float> output(4);
  DeviceClockDriftCompensator::resample(std::vector<float>{0, 1, 2}, 3, output);
  EXPECT_FLOAT_EQ(output[0], 0.0f);
  EXPECT_FLOAT_EQ(output[1], 0.75f);
  EXPECT_FLOAT_EQ(output[2], 1.5f);
  EXPECT_FLOAT_EQ(output[3], 2.25f);
}

TEST(DeviceClockDriftCompensator, ABufferNotYetReadIsNotOverwritten) {
  DeviceClockDriftCompensator compensator(48000);
  compensator.process(block(441, 44100), at(0));
  const auto first = compensator.process(block(441, 44100), at(10'000'000));
  const auto second = compensator.process(block(441, 44100), at(20'000'000));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->left.data(), second->left.data());
  EXPECT_FALSE(compensator.process(block(441, 44100), at(30'000'000)));
  DeviceClockDriftCompensator::releaseAnswer(*first);
  EXPECT_TRUE(compensator.process(block(441, 44100), at(40'000'000)));
}

}  // namespace
}  // namespace vorlantic::device_clock_drift_compensator_test
