#include "sources/framework/source_clock_ratio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorlantic::source_clock_ratio_test {
namespace {

constexpr std::int64_t kMinute = 60'000'000'000;

// Feeds the estimator so that the span from the anchor gives `measurement`.
void measure(SourceClockRatioEstimator& estimator, std::int64_t& now, double measurement) {
  const auto frames = static_cast<std::int64_t>(std::llround(measurement * 1e6 * 60.0));
  now += kMinute;
  estimator.add(frames, now, 1'000'000);
}

TEST(SourceClockRatioEstimator, FirstBlockOnlyAnchors) {
  SourceClockRatioEstimator estimator;
  estimator.add(480, 0, 48000);
  EXPECT_EQ(estimator.anchorHostTimeNanoseconds, 0);
  EXPECT_EQ(estimator.frameCount, 0);
  estimator.add(480, 10'000'000, 48000);
  EXPECT_EQ(estimator.frameCount, 480);
  estimator.add(0, 20'000'000, 48000);
  estimator.add(480, 20'000'000, 0);
  EXPECT_EQ(estimator.frameCount, 480);
  EXPECT_EQ(estimator.latestHostTimeNanoseconds, 10'000'000);
}

TEST(SourceClockRatioEstimator, MeasuresOnlyAfterAFullSpan) {
  SourceClockRatioEstimator estimator;
  estimator.add(480, 0, 48000);
  estimator.add(480, kMinute - 10'000'000, 48000);
  EXPECT_EQ(estimator.anchorHostTimeNanoseconds, 0);
  estimator.add(480, kMinute, 48000);
  EXPECT_EQ(estimator.anchorHostTimeNanoseconds, kMinute);
  EXPECT_EQ(estimator.agreeingMeasurements.size(), 0u);  // 960 frames: implausible
}

TEST(SourceClockRatioEstimator, AgreeingRunsSetAndRefineTheRatio) {
  SourceClockRatioEstimator estimator;
  std::int64_t now = 0;
  estimator.add(1, now, 1'000'000);
  measure(estimator, now, 1.00005);
  measure(estimator, now, 1.00006);
  EXPECT_FALSE(estimator.ratio);
  // Just inside 20 ppm of the oldest (exactly 20 ppm is at the mercy of rounding).
  measure(estimator, now, 1.000069);
  ASSERT_TRUE(estimator.ratio);
  EXPECT_NEAR(*estimator.ratio, (1.00005 + 1.00006 + 1.000069) / 3, 1e-9);
  ASSERT_EQ(estimator.agreeingMeasurements.size(), 2u);
  EXPECT_NEAR(estimator.agreeingMeasurements[0], 1.00006, 1e-9);
  const double first = *estimator.ratio;
  measure(estimator, now, 1.00007);
  EXPECT_NEAR(*estimator.ratio, (first + (1.00006 + 1.000069 + 1.00007) / 3) / 2, 1e-9);

  const double before = *estimator.ratio;
  measure(estimator, now, 1.0002);  // 200 ppm: discarded, run emptied
  EXPECT_TRUE(estimator.agreeingMeasurements.empty());
  EXPECT_EQ(estimator.ratio, before);

  measure(estimator, now, 1.00001);
  measure(estimator, now, 1.00005);  // 40 ppm from the oldest: a new run
  ASSERT_EQ(estimator.agreeingMeasurements.size(), 1u);
  EXPECT_NEAR(estimator.agreeingMeasurements[0], 1.00005, 1e-9);
  EXPECT_EQ(estimator.ratio, before);
}

TEST(SourceClockFrameBudget, TargetsFollowTheRatio) {
  SourceClockFrameBudget budget;
  std::vector<std::int64_t> counts;
  for (int i = 0; i < 41; ++i) counts.push_back(budget.targetFrameCount(480, 1.0001));
  std::vector<std::int64_t> expected{479};
  for (int i = 0; i < 19; ++i) expected.push_back(480);
  expected.push_back(479);
  for (int i = 0; i < 20; ++i) expected.push_back(480);
  EXPECT_EQ(counts, expected);
}

TEST(SourceClockFrameBudget, Table) {
  struct Case {
    std::int64_t frames;
    double ratio;
    std::int64_t target;
    double carry;
  };
  const Case cases[] = {
      {480, 0.5, 481, 0.0}, {0, 1.0, 0, 0.0},
      {480, 0.0, 480, 0.0}, {480, std::numeric_limits<double>::quiet_NaN(), 480, 0.0},
      {-5, 1.0, -5, 0.0},   {480, 1.0, 480, 0.0},
  };
  for (const Case& c : cases) {
    SourceClockFrameBudget budget;
    EXPECT_EQ(budget.targetFrameCount(c.frames, c.ratio), c.target) << c.frames << " " << c.ratio;
    EXPECT_EQ(budget.carry, c.carry);
  }
}

}  // namespace
}  // namespace vorlantic::source_clock_ratio_test
