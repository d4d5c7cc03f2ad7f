#include "audio/loudness/bs1770_loudness.h"

#include <cmath>
#include <limits>

namespace vorlantic::audio::BS1770Loudness {

double loudness(double power) {
  return power > 0 ? 10 * std::log10(power) - 0.691 : -std::numeric_limits<double>::infinity();
}

double weightedMean(std::span<const GatingBlock> blocks) {
  double sum = 0;
  double weights = 0;
  for (const auto& block : blocks) {
    sum += block.power * block.weight;
    weights += block.weight;
  }
  return blocks.empty() ? std::numeric_limits<double>::quiet_NaN() : sum / weights;
}

std::optional<double> gatedLoudness(std::span<const GatingBlock> blocks) {
  // Two passes over the blocks rather than filtered copies, so that measuring allocates
  // nothing.
  double sum = 0;
  double weights = 0;
  for (const auto& block : blocks) {
    if (block.power > absoluteGatePower) {
      sum += block.power * block.weight;
      weights += block.weight;
    }
  }
  if (weights == 0) return std::nullopt;

  const double threshold = sum / weights * 0.1;
  sum = 0;
  weights = 0;
  for (const auto& block : blocks) {
    if (block.power > absoluteGatePower && block.power > threshold) {
      sum += block.power * block.weight;
      weights += block.weight;
    }
  }
  if (weights == 0) return std::nullopt;
  return loudness(sum / weights);
}

}  // namespace vorlantic::audio::BS1770Loudness
