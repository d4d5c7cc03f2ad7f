#pragma once

#include <atomic>
#include <cstdint>

namespace vorlantic::audio {

// Steers a device output's queue towards its target fill: a proportional-integral
// controller on the smoothed fill error whose ratio stays within 1 ± limit. A positive
// deviation means the queue is too full and is to be read faster than real time.
class QueueDriftController {
 public:
  // 2π × 0.016 per second and (2π × 0.01)² per second, per frame of error.
  static constexpr double proportionalGainPerSecond = 0.1005309649148734;
  static constexpr double integralGainPerSecond = 0.0039478417604357436;

  QueueDriftController(double sampleRate, double targetFillFrames, double limit) noexcept;

  // The ratio for a period of `frames` frames that found `fillFrames` frames queued.
  double update(double fillFrames, std::uint64_t frames) noexcept;
  // |integral| ≥ limit × 0.999.
  bool isSaturated() const noexcept;

  double sampleRate() const noexcept { return sampleRate_; }
  double targetFill() const noexcept { return targetFill_; }
  void setTargetFill(double frames) noexcept { targetFill_ = frames; }
  double limit() const noexcept { return limit_; }
  double proportionalGain() const noexcept { return proportionalGain_; }
  double integralGain() const noexcept { return integralGain_; }
  double filteredError() const noexcept { return filteredError_; }
  // The correction in parts per million is integral × 1 000 000. Readable from any thread.
  double integral() const noexcept { return integral_.load(std::memory_order_relaxed); }
  double lastRatio() const noexcept { return lastRatio_.load(std::memory_order_relaxed); }
  bool filterPrimed() const noexcept { return filterPrimed_; }
  // The next update restarts the smoothing from the raw error.
  void clearFilterPrimed() noexcept { filterPrimed_ = false; }

 private:
  double sampleRate_;
  double targetFill_;
  double limit_;
  double proportionalGain_;
  double integralGain_;
  double filteredError_ = 0;
  // Atomic only so that reporting threads may read them while the I/O thread updates.
  std::atomic<double> integral_{0};
  std::atomic<double> lastRatio_{1};
  bool filterPrimed_ = false;
};

}  // namespace vorlantic::audio
