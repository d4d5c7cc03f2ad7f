#pragma once

#include <optional>
#include <string>

#include "model/audio/audio_engine_settings.h"
#include "model/coding/coding.h"

namespace vorlantic {

// An audio-device input: the device by its UID and, optionally, the capture rate to ask
// for (absent: the device's own nominal rate).
struct AudioDeviceInputSettings {
  std::string deviceUID;
  std::optional<AudioSampleRate> preferredSampleRate;

  bool operator==(const AudioDeviceInputSettings&) const = default;
};

VORLANTIC_CODABLE(AudioDeviceInputSettings);

}  // namespace vorlantic
