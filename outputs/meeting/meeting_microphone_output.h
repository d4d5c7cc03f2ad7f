#pragma once

// A mix played into the virtual meeting microphone. Not in this build: off, Master,
// no delay, 48 kHz, and never fed.

#include <cstdint>
#include <memory>
#include <utility>

#include "model/audio/audio_mix.h"

namespace vorlantic {
class ProgramAudioTap;

class MeetingMicrophoneOutput {
 public:
  enum class Status { off, on };

  explicit MeetingMicrophoneOutput(std::shared_ptr<ProgramAudioTap> tap) : tap_(std::move(tap)) {}

  Status status() const { return Status::off; }
  AudioMix mix() const { return AudioMix::master; }
  std::int64_t delayMilliseconds() const { return 0; }
  std::int64_t sampleRate() const { return 48000; }
  void stop() {}

 private:
  std::shared_ptr<ProgramAudioTap> tap_;
};

}  // namespace vorlantic
