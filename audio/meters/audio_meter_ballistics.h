#pragma once

#include <cstdint>
#include <optional>

#include "audio/meters/input_audio_activity_level.h"

namespace vorlantic::audio {

// The displayed state of one stereo meter: instant rise, release with a 0.3 s time
// constant, a -60 dB gate to exact zero, and a held peak kept 1.5 s before falling 20 dB
// per second. The same for every meter.
struct AudioMeterBallistics {
  struct PeakHold {
    float peak = 0;
    // Seconds since the peak was caught.
    double age = 0;
    bool operator==(const PeakHold&) const = default;
  };

  static constexpr double releaseTimeConstantSeconds = 0.3;
  static constexpr double holdSeconds = 1.5;
  static constexpr double holdFallDecibelsPerSecond = 20;
  // -60 dB.
  static constexpr float gateLevel = 0.001f;

  float left = 0;
  float right = 0;
  PeakHold leftHold;
  PeakHold rightHold;

  // Moves the state on by dt seconds with a new raw reading (its holds are not read) and
  // returns what the meter shows: the bars as peaks, the held peaks as holds.
  InputAudioActivityLevel step(const InputAudioActivityLevel& reading, double dt);

  bool operator==(const AudioMeterBallistics&) const = default;
};

// The seconds between two publications: 0.05 for the first, 0 when the clock went back.
double elapsedSeconds(const std::optional<std::uint64_t>& last, std::uint64_t now);

}  // namespace vorlantic::audio
