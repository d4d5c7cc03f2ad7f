#pragma once

#include <cstddef>
#include <memory>

#include "audio/builtin/parameters.h"

namespace vorlantic::audio::builtin {

// The built-in EQ, compressor and look-ahead limiter of one stereo strip at one sample rate.
//
// process() runs on the strip's real-time thread and never allocates, locks or throws;
// publish() runs on one other thread and hands records over through a lock-free triple
// buffer. Every change is ramped or glided so that it never clicks.
class Processor {
 public:
  static constexpr std::size_t spectrumRingCapacity = 16384;
  static constexpr std::size_t maximumSpectrumCopyCount = 8192;

  // A rate that is not finite or below 8000 Hz is taken as 48000 Hz.
  explicit Processor(double sampleRate);
  ~Processor();
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  // Never blocks the audio thread; the newest record wins.
  void publish(const VorlanticBuiltInEffectsParameters& parameters);
  // In place; does nothing if either plane is null.
  void process(float* left, float* right, std::size_t frameCount) noexcept;
  // Settles every ramp, glide, envelope and memory at the applied record. Not concurrent
  // with process().
  void reset();

  // Called while the audio thread is not processing this strip.
  void setSpectrumTapEnabled(bool enabled);
  // The newest count (1 to 8192) mono samples after the EQ, oldest first; false when fewer
  // were written since the tap was enabled or the writer overran the copy.
  bool copySpectrumSamples(float* destination, std::size_t count) const;

  double sampleRate() const noexcept;
  std::size_t lookAheadFrameCount() const noexcept;
  // The look-ahead while the applied record has the limiter on, else 0.
  std::size_t activeLatencyFrameCount() const noexcept;
  // Of the last process() call; dB, positive for reduction.
  float compressorGainReductionDecibels() const noexcept;
  float limiterGainReductionDecibels() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vorlantic::audio::builtin
