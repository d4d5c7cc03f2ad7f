#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "audio/loudness/k_weighting_filter.h"
#include "audio/loudness/true_peak_detector.h"

namespace vorlantic::audio {

// The integrated loudness and true peak of one whole file, measured in a single pass; keeps
// the power of every 100 ms sub-block. For the thread that reads the file; with the file's
// length announced, add() allocates nothing.
struct LoudnessMeter {
  double sampleRate;
  std::size_t subBlockFrameCount;
  KWeightingFilter leftFilter;
  KWeightingFilter rightFilter;
  TruePeakDetector peakDetector;
  std::vector<double> subBlockSums;
  double currentSubBlockSum = 0;
  std::size_t currentSubBlockFrames = 0;

  // Room for the sub-blocks of frameCapacity frames is made here; a longer file is still
  // measured whole, its sub-blocks beyond that room stored as they come.
  explicit LoudnessMeter(double sampleRate, std::size_t frameCapacity = 0);

  // The two channels of some frames; a longer channel's tail is ignored. A sample that is
  // not finite counts as silence.
  void add(std::span<const float> left, std::span<const float> right);
  // None for less than 400 ms or nothing above the gates.
  std::optional<double> integratedLoudness() const;
};

// Frames in 100 ms at a rate, at least 1.
std::size_t loudnessSubBlockFrameCount(double sampleRate);

}  // namespace vorlantic::audio
