#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/audio/audio_mix.h"
#include "model/coding/coding.h"
#include "platform/uuid.h"

namespace vorlantic {

// The saved state of one running effect.
struct VST3EffectStateSnapshot {
  std::optional<Data> componentState;
  std::optional<Data> controllerState;

  bool operator==(const VST3EffectStateSnapshot&) const = default;
};

// One problem of a running effect path. Kept as plain text until plug-in hosting gives
// the context and stage their own types.
struct LiveAudioVST3RuntimeIssue {
  std::string context;  // "source" with the strip id, or "mix" with the mix
  Uuid effectID;
  std::string stage;
  std::string message;

  bool operator==(const LiveAudioVST3RuntimeIssue&) const = default;
};

// The states of every running effect, read from the live engine so that a save stores
// what the plug-ins hold now.
struct LiveAudioVST3StateCapture {
  // By strip id (an input's id or its split's strip id), then by effect id.
  std::map<Uuid, std::map<Uuid, VST3EffectStateSnapshot>> sourceStates;
  std::map<AudioMix, std::map<Uuid, VST3EffectStateSnapshot>> mixStates;
  std::vector<LiveAudioVST3RuntimeIssue> issues;

  bool operator==(const LiveAudioVST3StateCapture&) const = default;
};

}  // namespace vorlantic
