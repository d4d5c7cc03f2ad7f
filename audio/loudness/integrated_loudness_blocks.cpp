#include "audio/loudness/integrated_loudness_blocks.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace vorlantic::audio {

void IntegratedLoudnessBlocks::add(double power) noexcept {
  if (!(power > absoluteGatePower)) return;
  // Clamped before the conversion, so an infinite power lands in the top bin.
  const double position = std::trunc((10 * std::log10(power) - 0.691 + 70) * 10);
  const auto bin = static_cast<std::size_t>(std::clamp(position, 0.0, binCount - 1.0));
  powerSums[bin] += power;
  counts[bin] += 1;
}

void IntegratedLoudnessBlocks::clear() noexcept {
  powerSums.fill(0);
  counts.fill(0);
}

std::optional<double> IntegratedLoudnessBlocks::integratedLUFS() const {
  std::array<BS1770Loudness::GatingBlock, binCount> blocks;
  std::size_t used = 0;
  for (std::size_t i = 0; i < binCount; ++i) {
    if (counts[i] > 0) blocks[used++] = {powerSums[i] / counts[i], counts[i]};
  }
  return BS1770Loudness::gatedLoudness(std::span(blocks.data(), used));
}

}  // namespace vorlantic::audio
