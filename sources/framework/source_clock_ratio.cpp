#include "sources/framework/source_clock_ratio.h"

#include <algorithm>
#include <cmath>

namespace vorlantic {

void SourceClockRatioEstimator::add(std::int64_t frames, std::int64_t at, std::int64_t sampleRate) {
  if (frames <= 0 || sampleRate <= 0) return;
  latestHostTimeNanoseconds = at;
  if (!anchorHostTimeNanoseconds) {
    anchorHostTimeNanoseconds = at;
    anchorFrameCount = 0;
    frameCount = 0;
    return;
  }
  frameCount += frames;
  const std::int64_t elapsed = at - *anchorHostTimeNanoseconds;
  if (elapsed < measuringSpanNanoseconds) return;
  const double expected = static_cast<double>(sampleRate) * static_cast<double>(elapsed) / 1e9;
  if (!(expected > 0)) return;
  const double measurement = static_cast<double>(frameCount - anchorFrameCount) / expected;
  anchorHostTimeNanoseconds = at;
  anchorFrameCount = frameCount;
  if (std::abs(measurement - 1) > plausibleDeviation) {
    agreeingMeasurements.clear();
    return;
  }
  if (!agreeingMeasurements.empty() &&
      std::abs(measurement - agreeingMeasurements.front()) > agreement) {
    agreeingMeasurements.clear();
    agreeingMeasurements.push_back(measurement);
    return;
  }
  agreeingMeasurements.push_back(measurement);
  if (agreeingMeasurements.size() < runLength) return;
  double sum = 0;
  for (double value : agreeingMeasurements) sum += value;
  const double average = sum / static_cast<double>(agreeingMeasurements.size());
  agreeingMeasurements.erase(agreeingMeasurements.begin());
  ratio = ratio ? (*ratio + average) / 2 : average;
}

std::int64_t SourceClockFrameBudget::targetFrameCount(std::int64_t frames, double ratio) {
  if (frames <= 0 || !(ratio > 0)) return frames;
  const double x = static_cast<double>(frames) / ratio + carry;
  const double whole = std::floor(x);
  carry = x - whole;
  const auto target = static_cast<std::int64_t>(whole);
  return std::clamp(target, frames - 1, frames + 1);
}

}  // namespace vorlantic
