#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "audio/loudness/integrated_loudness_blocks.h"
#include "audio/loudness/k_weighting_filter.h"

namespace vorlantic::audio {

// Short-term and integrated loudness of an endless stream of time-stamped blocks. Its
// storage is fixed at construction; nothing grows while it measures. The owner may reset
// the fields directly.
struct LiveLoudnessMeasure {
  static constexpr std::size_t recentCapacity = 30;
  static constexpr double absoluteGatePower = BS1770Loudness::absoluteGatePower;

  double sampleRate;
  std::size_t subBlockFrameCount;
  std::size_t shortTermFrameCount;
  KWeightingFilter leftFilter;
  KWeightingFilter rightFilter;
  double currentSubBlockSum = 0;
  std::size_t currentSubBlockFrames = 0;
  std::array<double, recentCapacity> recentSubBlocks{};
  std::size_t nextRecentSubBlock = 0;
  std::size_t recentSubBlockCount = 0;
  std::size_t contiguousSubBlocks = 0;
  IntegratedLoudnessBlocks blocks;
  std::optional<std::int64_t> expectedStartFrame;

  // A rate below 2 is taken as 1.
  explicit LiveLoudnessMeasure(int sampleRate);

  // A block not starting where the last one ended is a discontinuity; a jump of 3 s or
  // more either way also forgets the short-term window. NaN and infinite samples count as 0.
  void add(std::span<const float> left, std::span<const float> right,
           std::int64_t startFrame) noexcept;
  // Over up to the last 3 s; none before 400 ms or below the absolute gate.
  std::optional<double> shortTermLUFS() const noexcept;

  void forgetShortTerm() noexcept;
  void finishSubBlock() noexcept;
};

}  // namespace vorlantic::audio
