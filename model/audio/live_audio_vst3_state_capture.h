#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/audio/audio_mix.h"
#include "model/audio/vst3_effect_chain_target.h"
#include "model/coding/coding.h"
#include "platform/uuid.h"

namespace vorlantic {

// The saved state of one running effect.
struct VST3EffectStateSnapshot {
  std::optional<Data> componentState;
  std::optional<Data> controllerState;

  bool operator==(const VST3EffectStateSnapshot&) const = default;
};

// Where in an effect's life a problem arose.
enum class VST3EffectRuntimeIssueStage { preparation, processing, reset, stateCapture, editor };

template <>
struct EnumStrings<VST3EffectRuntimeIssueStage> {
  static constexpr std::pair<VST3EffectRuntimeIssueStage, std::string_view> values[] = {
      {VST3EffectRuntimeIssueStage::preparation, "preparation"},
      {VST3EffectRuntimeIssueStage::processing, "processing"},
      {VST3EffectRuntimeIssueStage::reset, "reset"},
      {VST3EffectRuntimeIssueStage::stateCapture, "stateCapture"},
      {VST3EffectRuntimeIssueStage::editor, "editor"},
  };
};

// Which path something concerns: a source strip by its id, or a mix.
using LiveAudioVST3PathContext = VST3EffectChainTarget;

// One problem of an effect that does not stop its path.
struct LiveAudioVST3RuntimeIssue {
  LiveAudioVST3PathContext context;
  Uuid effectID;
  VST3EffectRuntimeIssueStage stage = VST3EffectRuntimeIssueStage::preparation;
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
