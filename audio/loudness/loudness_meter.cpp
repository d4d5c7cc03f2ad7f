#include "audio/loudness/loudness_meter.h"

#include <algorithm>
#include <cmath>

#include "audio/loudness/bs1770_loudness.h"

namespace vorlantic::audio {

std::size_t loudnessSubBlockFrameCount(double sampleRate) {
  const double frames = std::round(sampleRate * 0.1);
  // Also keeps NaN and absurd rates from an undefined conversion.
  if (!(frames >= 1)) return 1;
  return static_cast<std::size_t>(std::min(frames, 1e15));
}

LoudnessMeter::LoudnessMeter(double sampleRate, std::size_t frameCapacity)
    : sampleRate(sampleRate),
      subBlockFrameCount(loudnessSubBlockFrameCount(sampleRate)),
      leftFilter(sampleRate),
      rightFilter(sampleRate) {
  subBlockSums.reserve(frameCapacity / subBlockFrameCount);
}

void LoudnessMeter::add(std::span<const float> left, std::span<const float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    // One bad sample would otherwise stick in the filters and spoil the whole file.
    const double l = std::isfinite(left[i]) ? left[i] : 0.0;
    const double r = std::isfinite(right[i]) ? right[i] : 0.0;
    peakDetector.add(l, r);
    const double zl = leftFilter.process(l);
    const double zr = rightFilter.process(r);
    currentSubBlockSum += zl * zl + zr * zr;
    if (++currentSubBlockFrames == subBlockFrameCount) {
      subBlockSums.push_back(currentSubBlockSum / static_cast<double>(subBlockFrameCount));
      currentSubBlockSum = 0;
      currentSubBlockFrames = 0;
    }
  }
}

std::optional<double> LoudnessMeter::integratedLoudness() const {
  if (subBlockSums.size() < 4) return std::nullopt;
  std::vector<BS1770Loudness::GatingBlock> blocks;
  blocks.reserve(subBlockSums.size() - 3);
  for (std::size_t k = 0; k + 3 < subBlockSums.size(); ++k) {
    const double power =
        (subBlockSums[k] + subBlockSums[k + 1] + subBlockSums[k + 2] + subBlockSums[k + 3]) * 0.25;
    blocks.push_back({power, 1});
  }
  return BS1770Loudness::gatedLoudness(blocks);
}

}  // namespace vorlantic::audio
