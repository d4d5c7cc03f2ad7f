#include "audio/queue_drift_controller.h"

#include <algorithm>
#include <cmath>

namespace vorlantic::audio {

namespace {

double clampSymmetric(double value, double limit) noexcept {
  return std::min(std::max(value, -limit), limit);
}

}  // namespace

QueueDriftController::QueueDriftController(double sampleRate, double targetFillFrames,
                                           double limit) noexcept
    : sampleRate_(sampleRate),
      targetFill_(targetFillFrames),
      limit_(limit),
      proportionalGain_(sampleRate > 0 ? proportionalGainPerSecond / sampleRate : 0),
      integralGain_(sampleRate > 0 ? integralGainPerSecond / sampleRate : 0) {}

double QueueDriftController::update(double fillFrames, std::uint64_t frames) noexcept {
  // A non-finite reading would poison the filter and every ratio after it.
  if (frames == 0 || !(sampleRate_ > 0) || !std::isfinite(fillFrames)) return lastRatio();

  const double error = fillFrames - targetFill_;
  const double periodSeconds = static_cast<double>(frames) / sampleRate_;
  if (!filterPrimed_) {
    filteredError_ = error;
    filterPrimed_ = true;
  } else {
    filteredError_ += std::min(periodSeconds, 1.0) * (error - filteredError_);
  }

  double integral = integral_.load(std::memory_order_relaxed);
  // Anti-windup: integrate only while the queue is within 10 ms of its target.
  if (std::fabs(filteredError_) <= sampleRate_ * 0.01) {
    integral = clampSymmetric(integral + filteredError_ * integralGain_ * periodSeconds, limit_);
    integral_.store(integral, std::memory_order_relaxed);
  }

  const double ratio = 1.0 + clampSymmetric(proportionalGain_ * filteredError_ + integral, limit_);
  lastRatio_.store(ratio, std::memory_order_relaxed);
  return ratio;
}

bool QueueDriftController::isSaturated() const noexcept {
  return std::fabs(integral()) >= limit_ * 0.999;
}

}  // namespace vorlantic::audio
