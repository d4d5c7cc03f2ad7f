#pragma once

#include <optional>

namespace vorlantic::audio {

// A media file's loudness.
struct LoudnessMeasurement {
  // Gated integrated loudness of the whole file in LUFS; none for less than 400 ms of
  // sound or nothing above -70 LUFS.
  std::optional<double> integratedLUFS;
  // 20·log10 of the true peak; -infinity when the peak is 0.
  double truePeakDBTP = 0;

  bool operator==(const LoudnessMeasurement&) const = default;
};

}  // namespace vorlantic::audio
