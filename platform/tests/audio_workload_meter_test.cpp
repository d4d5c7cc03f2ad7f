#include "platform/audio_workload_meter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vorlantic {
namespace {

TEST(AudioWorkloadMeter, BucketEdges) {
  const std::pair<std::uint64_t, std::size_t> cases[] = {
      {0, 0},
      {9'999, 0},
      {10'000, 1},
      {1'999'999, 199},
      {2'000'000, 200},
      {2'099'999, 200},
      {2'100'000, 201},
      {19'999'999, 379},
      {20'000'000, 380},
      {std::numeric_limits<std::uint64_t>::max(), 380},
  };
  for (const auto& [nanoseconds, bucket] : cases) {
    EXPECT_EQ(AudioWorkloadMeter::bucketIndex(nanoseconds), bucket) << nanoseconds;
    AudioWorkloadMeter meter;
    meter.record(nanoseconds);
    EXPECT_EQ(meter.buckets()[bucket], 1u) << nanoseconds;
  }
}

TEST(AudioWorkloadMeter, PercentileOfOneDurationIsItsBucketsUpperBound) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {15'000, 20'000},         {0, 10'000},
      {1'999'999, 2'000'000},   {2'000'000, 2'100'000},
      {2'050'000, 2'100'000},   {19'999'999, 20'000'000},
      {20'000'000, 20'000'000},  // the last bucket reports the largest duration
      {25'000'000, 25'000'000},
  };
  for (const auto& [nanoseconds, p95] : cases) {
    AudioWorkloadMeter meter;
    meter.record(nanoseconds);
    EXPECT_EQ(meter.percentileNanoseconds(0.95), p95) << nanoseconds;
  }
}

TEST(AudioWorkloadMeter, PercentilesOfManyDurations) {
  AudioWorkloadMeter meter;
  for (int i = 0; i < 95; ++i) meter.record(5'000);
  for (int i = 0; i < 5; ++i) meter.record(3'000'000);
  EXPECT_EQ(meter.percentileNanoseconds(0.95), 10'000);
  EXPECT_EQ(meter.percentileNanoseconds(0.951), 3'100'000);  // ⌈95.1⌉ = 96
  EXPECT_EQ(meter.percentileNanoseconds(0.5), 10'000);
  EXPECT_EQ(meter.count(), 100u);
  EXPECT_EQ(meter.totalNanoseconds(), 95u * 5'000 + 5u * 3'000'000);
  EXPECT_EQ(meter.maximumNanoseconds(), 3'000'000u);
}

TEST(AudioWorkloadMeter, FractionsOutsideZeroToOneAreClamped) {
  AudioWorkloadMeter meter;
  meter.record(5'000);
  meter.record(25'000'000);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const std::pair<double, std::uint64_t> cases[] = {
      {1.0, 25'000'000}, {1.5, 25'000'000},   {infinity, 25'000'000}, {0.0, 10'000},
      {-0.5, 10'000},    {-infinity, 10'000}, {nan, 10'000},
  };
  for (const auto& [p, expected] : cases) EXPECT_EQ(meter.percentileNanoseconds(p), expected) << p;
}

TEST(AudioWorkloadMeter, EmptyAndResetReportZero) {
  AudioWorkloadMeter meter;
  for (double p : {0.0, 0.5, 0.95, 1.0}) EXPECT_EQ(meter.percentileNanoseconds(p), 0u);
  meter.record(3'000'000);
  meter.record(40'000'000);
  meter.reset();
  for (double p : {0.0, 0.5, 0.95, 1.0}) EXPECT_EQ(meter.percentileNanoseconds(p), 0u);
  EXPECT_EQ(meter.count(), 0u);
  EXPECT_EQ(meter.totalNanoseconds(), 0u);
  EXPECT_EQ(meter.maximumNanoseconds(), 0u);
  for (std::uint32_t bucket : meter.buckets()) EXPECT_EQ(bucket, 0u);
}

}  // namespace
}  // namespace vorlantic
