#pragma once

#include <optional>
#include <string>

#include "model/audio/audio_engine_settings.h"
#include "model/coding/coding.h"

namespace vorlantic {

// An audio-device input: the device by its UID and, optionally, the capture rate to ask
// for (absent: the device's own nominal rate).
struct CoreAudioInputSettings {
  std::string deviceUID;
  std::optional<AudioSampleRate> preferredSampleRate;

  bool operator==(const CoreAudioInputSettings&) const = default;
};

VORLANTIC_CODABLE(CoreAudioInputSettings);

}  // namespace vorlantic
