#pragma once

#include <array>
#include <cstddef>
#include <optional>

#include "audio/loudness/bs1770_loudness.h"

namespace vorlantic::audio {

// The 400 ms blocks of an endless stream in 0.1 LU bins from -70 LUFS up, so integrated
// loudness costs the same memory however long the show runs.
struct IntegratedLoudnessBlocks {
  static constexpr std::size_t binCount = 1000;
  static constexpr double absoluteGatePower = BS1770Loudness::absoluteGatePower;

  std::array<double, binCount> powerSums{};
  std::array<double, binCount> counts{};

  // Blocks at or below the absolute gate, and NaN, are ignored.
  void add(double power) noexcept;
  void clear() noexcept;
  std::optional<double> integratedLUFS() const;

  bool operator==(const IntegratedLoudnessBlocks&) const = default;
};

}  // namespace vorlantic::audio
