#pragma once

#include <optional>
#include <span>

namespace vorlantic::audio::BS1770Loudness {

// The power of -70 LUFS, the absolute gate.
inline constexpr double absoluteGatePower = 1.1724653045822981e-7;

// One or more 400 ms blocks of the same power.
struct GatingBlock {
  double power = 0;
  double weight = 1;

  bool operator==(const GatingBlock&) const = default;
};

// 10 log10(power) - 0.691 LUFS; minus infinity for a power that is not positive.
double loudness(double power);

// Sum of power times weight over the sum of weights; NaN when empty.
double weightedMean(std::span<const GatingBlock> blocks);

// The loudness after the absolute gate and the relative gate 10 LU below the absolute-gated
// loudness; none when no block passes.
std::optional<double> gatedLoudness(std::span<const GatingBlock> blocks);

}  // namespace vorlantic::audio::BS1770Loudness
