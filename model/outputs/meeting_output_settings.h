#pragma once

// The virtual meeting camera and microphone as the show saves them, so that a show
// carries its meeting set-up from machine to machine.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>

#include "model/audio/audio_mix.h"
#include "model/coding/coding.h"
#include "platform/uuid.h"

namespace vorlantic {

struct MeetingOutputSettings {
  // What the camera sends. An input is not checked against the show's inputs.
  struct CameraSource {
    struct Program {
      bool operator==(const Program&) const = default;
    };
    struct Input {
      Uuid id;
      bool operator==(const Input&) const = default;
    };

    std::variant<Program, Input> value;

    static CameraSource program() { return {Program{}}; }
    static CameraSource input(const Uuid& id) { return {Input{id}}; }

    bool operator==(const CameraSource&) const = default;
  };

  bool isCameraOn = false;
  CameraSource cameraSource = CameraSource::program();
  bool isMicrophoneOn = false;
  AudioMix microphoneMix = AudioMix::master;
  // Holds the sound back to meet the camera's picture; a valid show has 0 to 1000.
  std::int64_t microphoneDelayMilliseconds = 0;

  static const MeetingOutputSettings& default_();

  bool operator==(const MeetingOutputSettings&) const = default;
};

VORLANTIC_CODABLE(MeetingOutputSettings::CameraSource);
VORLANTIC_CODABLE(MeetingOutputSettings);

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::MeetingOutputSettings::CameraSource> {
  std::size_t operator()(
      const vorlantic::MeetingOutputSettings::CameraSource& source) const noexcept;
};
