#include "audio/loudness/live_loudness_measure.h"

#include <algorithm>
#include <cmath>

#include "audio/loudness/loudness_meter.h"

namespace vorlantic::audio {

LiveLoudnessMeasure::LiveLoudnessMeasure(int rate)
    : sampleRate(rate < 2 ? 1.0 : static_cast<double>(rate)),
      subBlockFrameCount(loudnessSubBlockFrameCount(sampleRate)),
      shortTermFrameCount(30 * subBlockFrameCount),
      leftFilter(sampleRate),
      rightFilter(sampleRate) {}

void LiveLoudnessMeasure::add(std::span<const float> left, std::span<const float> right,
                              std::int64_t startFrame) noexcept {
  // Frame arithmetic wraps rather than overflowing on absurd stamps.
  const auto start = static_cast<std::uint64_t>(startFrame);
  if (expectedStartFrame && *expectedStartFrame != startFrame) {
    currentSubBlockSum = 0;
    currentSubBlockFrames = 0;
    contiguousSubBlocks = 0;
    const auto expected = static_cast<std::uint64_t>(*expectedStartFrame);
    const std::uint64_t jump =
        startFrame > *expectedStartFrame ? start - expected : expected - start;
    if (jump >= shortTermFrameCount) forgetShortTerm();
  }
  const std::size_t n = std::min(left.size(), right.size());
  expectedStartFrame = static_cast<std::int64_t>(start + n);

  for (std::size_t i = 0; i < n; ++i) {
    const double l = std::isfinite(left[i]) ? left[i] : 0.0;
    const double r = std::isfinite(right[i]) ? right[i] : 0.0;
    const double zl = leftFilter.process(l);
    const double zr = rightFilter.process(r);
    currentSubBlockSum += zl * zl + zr * zr;
    if (++currentSubBlockFrames == subBlockFrameCount) finishSubBlock();
  }
}

void LiveLoudnessMeasure::finishSubBlock() noexcept {
  recentSubBlocks[nextRecentSubBlock] =
      currentSubBlockSum / static_cast<double>(subBlockFrameCount);
  const std::size_t written = nextRecentSubBlock;
  nextRecentSubBlock = (nextRecentSubBlock + 1) % recentCapacity;
  recentSubBlockCount = std::min(recentSubBlockCount + 1, recentCapacity);
  currentSubBlockSum = 0;
  currentSubBlockFrames = 0;

  if (++contiguousSubBlocks < 4) return;
  double sum = 0;
  for (std::size_t back = 0; back < 4; ++back) {
    sum += recentSubBlocks[(written + recentCapacity - back) % recentCapacity];
  }
  blocks.add(sum / 4);
}

void LiveLoudnessMeasure::forgetShortTerm() noexcept {
  recentSubBlocks.fill(0);
  nextRecentSubBlock = 0;
  recentSubBlockCount = 0;
  leftFilter = KWeightingFilter(sampleRate);
  rightFilter = KWeightingFilter(sampleRate);
}

std::optional<double> LiveLoudnessMeasure::shortTermLUFS() const noexcept {
  if (recentSubBlockCount < 4) return std::nullopt;
  double sum = 0;
  for (double power : recentSubBlocks) sum += power;
  const double mean = sum / static_cast<double>(recentSubBlockCount);
  if (!(mean > absoluteGatePower)) return std::nullopt;
  return BS1770Loudness::loudness(mean);
}

}  // namespace vorlantic::audio
