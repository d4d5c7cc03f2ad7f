#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/audio/audio_mix.h"
#include "model/coding/coding.h"
#include "model/control/control_color.h"

namespace vorlantic {

// A bus's operator name and label colour, as the show declares it.
struct AudioBusSettings {
  AudioMix mix = AudioMix::master;
  std::string name;
  std::optional<ControlColor> color;

  bool operator==(const AudioBusSettings&) const = default;
};

VORLANTIC_CODABLE(AudioBusSettings);

// The operator name of a mix: Master is always "Master"; a bus takes the name of the first
// entry for it, trimmed, and falls back to its label when there is none or it is blank.
std::string name(AudioMix mix, const std::optional<std::vector<AudioBusSettings>>& in);

}  // namespace vorlantic
