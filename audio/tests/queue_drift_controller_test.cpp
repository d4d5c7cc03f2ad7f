#include "audio/queue_drift_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace vorlantic::audio {
namespace {

constexpr double rate = 48000.0;
constexpr double target = 2400.0;
constexpr double limit = 0.001;

TEST(QueueDriftController, AQueueAtItsTargetPlaysAtExactlyRealTime) {
  QueueDriftController controller(rate, target, limit);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(1.0, controller.update(target, 512));
  EXPECT_EQ(0.0, controller.integral());
  EXPECT_FALSE(controller.isSaturated());
}

TEST(QueueDriftController, FirstUpdateTakesTheRawErrorThroughBothGains) {
  QueueDriftController controller(rate, target, limit);
  const double ratio = controller.update(target + 100.0, 512);
  const double kp = 2.0 * std::numbers::pi * 0.016 / rate;
  const double ki = std::pow(2.0 * std::numbers::pi * 0.01, 2.0) / rate;
  const double integral = 100.0 * ki * (512.0 / rate);
  EXPECT_NEAR(integral, controller.integral(), 1e-18);
  EXPECT_NEAR(1.0 + kp * 100.0 + integral, ratio, 1e-15);
  EXPECT_EQ(100.0, controller.filteredError());

  // Then the one-pole filter moves a period's share (512 / 48000) towards the new error.
  controller.update(target, 512);
  EXPECT_NEAR(100.0 * (1.0 - 512.0 / rate), controller.filteredError(), 1e-12);

  // A cleared filter restarts from the raw error.
  controller.clearFilterPrimed();
  controller.update(target - 40.0, 512);
  EXPECT_EQ(-40.0, controller.filteredError());
}

TEST(QueueDriftController, AFullQueueSpeedsUpWithinTheLimitAndSaturates) {
  QueueDriftController controller(rate, target, limit);
  bool saturated = false;
  // Ten minutes of 512-frame periods at a constant 10 ms over target.
  for (int i = 0; i < 56'250; ++i) {
    const double ratio = controller.update(target + 480.0, 512);
    ASSERT_GT(ratio, 1.0);
    ASSERT_LE(ratio, 1.0 + limit);
    ASSERT_EQ(std::fabs(controller.integral()) >= 0.000999, controller.isSaturated());
    saturated = saturated || controller.isSaturated();
  }
  EXPECT_TRUE(saturated);
  EXPECT_NEAR(limit, controller.integral(), 1e-15);

  QueueDriftController empty(rate, target, limit);
  for (int i = 0; i < 56'250; ++i) {
    const double ratio = empty.update(target - 480.0, 512);
    ASSERT_LT(ratio, 1.0);
    ASSERT_GE(ratio, 1.0 - limit);
  }
  EXPECT_TRUE(empty.isSaturated());
}

TEST(QueueDriftController, ErrorsBeyondTenMillisecondsLeaveTheIntegralAlone) {
  // A wider limit shows the proportional part unclamped.
  QueueDriftController controller(rate, target, 0.01);
  for (const double fill : {target + 1000.0, target + 481.0, target - 2000.0}) {
    controller.clearFilterPrimed();
    const double ratio = controller.update(fill, 512);
    EXPECT_EQ(0.0, controller.integral()) << fill;
    EXPECT_NEAR(1.0 + QueueDriftController::proportionalGainPerSecond / rate * (fill - target),
                ratio, 1e-15);
  }

  QueueDriftController narrow(rate, target, limit);
  EXPECT_EQ(1.0 + limit, narrow.update(target + 1000.0, 512));
  EXPECT_EQ(0.0, narrow.integral());
}

TEST(QueueDriftController, UpdatesWithoutFramesOrReadingChangeNothing) {
  QueueDriftController controller(rate, target, limit);
  const double ratio = controller.update(target + 200.0, 512);
  const double integral = controller.integral();
  const double filtered = controller.filteredError();
  for (const double fill : {target + 400.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(ratio, controller.update(fill, fill == target + 400.0 ? 0 : 512));
    EXPECT_EQ(integral, controller.integral());
    EXPECT_EQ(filtered, controller.filteredError());
  }
  EXPECT_EQ(ratio, controller.lastRatio());

  QueueDriftController stopped(0.0, target, limit);
  EXPECT_EQ(1.0, stopped.update(target + 400.0, 512));
}

}  // namespace
}  // namespace vorlantic::audio
