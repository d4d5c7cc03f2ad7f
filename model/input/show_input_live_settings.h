#pragma once

// The settings of an input that change while its source runs, without a restart.

#include <optional>
#include <string>

#include "model/audio/audio_mix.h"
#include "model/audio/input_audio_gain.h"
#include "model/audio/input_audio_split.h"
#include "model/control/control_color.h"

namespace vorlantic {

// Never stored: the input editor and the mixer build one to apply to an input.
struct ShowInputLiveSettings {
  std::string name;
  InputAudioGain gain;
  bool isMuted = false;
  bool followsProgram = true;
  InputAudioMixAssignments mixAssignments = InputAudioMixAssignments::default_();
  bool isSoloed = false;
  std::optional<ControlColor> labelColor;
  double balance = 0;
  std::optional<InputAudioSplit> split;

  // Writes one strip's fader values: the input's own for the first side, the split's for
  // the second (nothing without a split).
  void setStrip(InputAudioSplitChannel side, const InputStripAudio& audio);

  bool operator==(const ShowInputLiveSettings&) const = default;
};

}  // namespace vorlantic
