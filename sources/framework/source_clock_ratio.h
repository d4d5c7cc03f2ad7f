#pragma once

// The discipline of a sender's sound clock against the host clock: the estimator measures
// delivered against nominal frames over long spans and keeps a smoothed ratio once several
// measurements agree; the budget turns each block's frame count into the frames it should
// occupy on the host timeline. Plain values: their session uses them under its own lock.

#include <cstdint>
#include <optional>
#include <vector>

namespace vorlantic {

struct SourceClockRatioEstimator {
  static constexpr std::int64_t measuringSpanNanoseconds = 60'000'000'000;
  static constexpr double plausibleDeviation = 1.5e-4;
  static constexpr double agreement = 2e-5;
  static constexpr std::size_t runLength = 3;

  std::optional<std::int64_t> anchorHostTimeNanoseconds;
  std::int64_t anchorFrameCount = 0;
  std::int64_t frameCount = 0;
  std::optional<std::int64_t> latestHostTimeNanoseconds;
  std::vector<double> agreeingMeasurements;  // at most three; reserved at construction
  std::optional<double> ratio;

  SourceClockRatioEstimator() { agreeingMeasurements.reserve(runLength); }

  void add(std::int64_t frameCount, std::int64_t at, std::int64_t sampleRate);

  bool operator==(const SourceClockRatioEstimator&) const = default;
};

struct SourceClockFrameBudget {
  double carry = 0;

  std::int64_t targetFrameCount(std::int64_t for_, double ratio);

  bool operator==(const SourceClockFrameBudget&) const = default;
};

}  // namespace vorlantic
