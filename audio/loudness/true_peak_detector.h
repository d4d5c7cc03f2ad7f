#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace vorlantic::audio {

// Four-times oversampled peak of a stereo signal. Only the interpolated values are compared,
// at 1/8, 3/8, 5/8 and 7/8 of a sample interval about six frames back.
struct TruePeakDetector {
  static constexpr std::size_t historyLength = 12;

  std::array<double, historyLength> historyLeft{};
  std::array<double, historyLength> historyRight{};
  std::size_t writeIndex = 0;
  // Linear amplitude.
  double peak = 0;

  // Real-time: the tables are built when the program loads, not on a first add.
  void add(double left, double right) noexcept;

  // Four phases of twelve taps of a Blackman-windowed sinc, not normalised.
  static std::vector<std::vector<double>> makePhases();
  static const std::vector<std::vector<double>>& phases();
};

}  // namespace vorlantic::audio
