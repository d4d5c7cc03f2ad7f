#include "audio/loudness/true_peak_detector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vorlantic::audio {

namespace {

constexpr std::size_t kPhaseCount = 4;
constexpr std::size_t kTapCount = TruePeakDetector::historyLength;

// Two doubles side by side; the compiler maps it onto vector registers where it has them.
typedef double Double2 __attribute__((vector_size(16)));

// The phases rearranged per write position, so that each frame is a straight pass over the
// history in storage order with the four phases side by side: rotated[w][i] holds the taps
// of all phases that multiply history[i] when the next write goes to w.
using RotatedPhases =
    std::array<std::array<std::array<Double2, kPhaseCount / 2>, kTapCount>, kTapCount>;

const RotatedPhases& rotatedPhases() {
  static const RotatedPhases table = [] {
    RotatedPhases rotated{};
    const auto& phases = TruePeakDetector::phases();
    for (std::size_t w = 0; w < kTapCount; ++w) {
      for (std::size_t p = 0; p < kPhaseCount; ++p) {
        for (std::size_t j = 0; j < kTapCount; ++j) {
          rotated[w][(w + 2 * kTapCount - 1 - j) % kTapCount][p / 2][p % 2] = phases[p][j];
        }
      }
    }
    return rotated;
  }();
  return table;
}

// Built while the program loads, so that no detector's first add() allocates them.
[[maybe_unused]] const RotatedPhases& builtAtLoad = rotatedPhases();

}  // namespace

std::vector<std::vector<double>> TruePeakDetector::makePhases() {
  constexpr std::size_t length = kPhaseCount * kTapCount;
  std::array<double, length> h{};
  for (std::size_t i = 0; i < length; ++i) {
    const double x = (static_cast<double>(i) - 23.5) / 4;
    const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    const double angle = 2 * std::numbers::pi * static_cast<double>(i) / (length - 1);
    const double window = 0.42 - 0.5 * std::cos(angle) + 0.08 * std::cos(2 * angle);
    h[i] = window * sinc;
  }
  std::vector<std::vector<double>> phases(kPhaseCount, std::vector<double>(kTapCount));
  for (std::size_t p = 0; p < kPhaseCount; ++p) {
    for (std::size_t j = 0; j < kTapCount; ++j) phases[p][j] = h[p + kPhaseCount * j];
  }
  return phases;
}

const std::vector<std::vector<double>>& TruePeakDetector::phases() {
  static const std::vector<std::vector<double>> table = makePhases();
  return table;
}

void TruePeakDetector::add(double left, double right) noexcept {
  historyLeft[writeIndex] = left;
  historyRight[writeIndex] = right;
  writeIndex = (writeIndex + 1) % historyLength;

  const auto& rotated = rotatedPhases()[writeIndex];
  Double2 yLeft[kPhaseCount / 2] = {};
  Double2 yRight[kPhaseCount / 2] = {};
  for (std::size_t i = 0; i < kTapCount; ++i) {
    const Double2 l = {historyLeft[i], historyLeft[i]};
    const Double2 r = {historyRight[i], historyRight[i]};
    for (std::size_t k = 0; k < kPhaseCount / 2; ++k) {
      yLeft[k] += rotated[i][k] * l;
      yRight[k] += rotated[i][k] * r;
    }
  }
  for (std::size_t p = 0; p < kPhaseCount; ++p) {
    peak = std::max({peak, std::abs(yLeft[p / 2][p % 2]), std::abs(yRight[p / 2][p % 2])});
  }
}

}  // namespace vorlantic::audio
