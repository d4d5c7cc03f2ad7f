#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/audio/audio_mix.h"
#include "platform/uuid.h"

namespace vorlantic {

// The running state of one effect, as its component and controller give it.
struct VST3EffectStateSnapshot {
  std::optional<std::vector<unsigned char>> componentState;
  std::optional<std::vector<unsigned char>> controllerState;
  bool operator==(const VST3EffectStateSnapshot&) const = default;
};

// Which path something concerns: a source strip or a mix.
struct LiveAudioVST3PathContext {
  struct Source {
    Uuid id;
    bool operator==(const Source&) const = default;
  };
  struct Mix {
    AudioMix mix = AudioMix::master;
    bool operator==(const Mix&) const = default;
  };
  std::variant<Source, Mix> value;
  bool operator==(const LiveAudioVST3PathContext&) const = default;
};

// A problem of one effect that does not stop the configuration.
struct LiveAudioVST3RuntimeIssue {
  LiveAudioVST3PathContext context;
  Uuid effectID;
  std::string stage;
  std::string message;
  bool operator==(const LiveAudioVST3RuntimeIssue&) const = default;
};

// The plug-in states of every path of a running configuration, for saving.
struct LiveAudioVST3StateCapture {
  std::map<Uuid, std::map<Uuid, VST3EffectStateSnapshot>> sourceStates;
  std::map<AudioMix, std::map<Uuid, VST3EffectStateSnapshot>> mixStates;
  std::vector<LiveAudioVST3RuntimeIssue> issues;
  bool operator==(const LiveAudioVST3StateCapture&) const = default;
};

}  // namespace vorlantic
