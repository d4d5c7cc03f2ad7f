#pragma once

#include <string_view>
#include <utility>

#include "model/audio/audio_builtin_effects.h"
#include "model/audio/audio_mix.h"
#include "model/audio/input_audio_gain.h"
#include "model/audio/vst3_effect_chain.h"
#include "model/coding/coding.h"
#include "platform/uuid.h"

namespace vorlantic {

// The side of a split input: `first` carries the selection's first channel, `second`
// the one after it.
enum class InputAudioSplitChannel { first, second };

template <>
struct EnumStrings<InputAudioSplitChannel> {
  static constexpr std::pair<InputAudioSplitChannel, std::string_view> values[] = {
      {InputAudioSplitChannel::first, "first"},
      {InputAudioSplitChannel::second, "second"},
  };
};

// The second mixer strip split from a stereo input, and the ids of both strips. Kept
// while switched off, so that switching it on again restores the strip as it was.
struct InputAudioSplit {
  bool isEnabled = false;
  Uuid stripID;       // names the second strip
  Uuid firstStripID;  // names the first strip (so does the input's own id)
  // The second strip's settings.
  InputAudioGain gain;
  bool isMuted = false;
  double balance = 0;
  InputAudioMixAssignments mixAssignments = InputAudioMixAssignments::default_();
  VST3EffectChain effectChain;
  AudioBuiltInEffects builtInEffects;
  bool isSoloed = false;

  bool operator==(const InputAudioSplit&) const = default;
};

// The fader values of one strip, used to change it; never stored.
struct InputStripAudio {
  InputAudioGain gain;
  bool isMuted = false;
  double balance = 0;
  InputAudioMixAssignments mixAssignments = InputAudioMixAssignments::default_();
  bool isSoloed = false;

  bool operator==(const InputStripAudio&) const = default;
};

// A stored split without "firstStripID" gets a fresh random one each time it is read.
VORLANTIC_CODABLE(InputAudioSplit);

}  // namespace vorlantic
