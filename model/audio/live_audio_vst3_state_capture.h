#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/audio/audio_mix.h"
#include "model/audio/vst3_effect_chain_target.h"
#include "model/coding/coding.h"
#include "platform/uuid.h"

namespace vorlantic {

struct Show;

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

  // A copy of the show whose slots carry the captured states: both states of a captured
  // slot are replaced (no controller data clears the stored one), every other field and
  // every slot without a capture stay. Strips and mixes the show no longer has are ignored.
  Show applying(const Show& to) const;
  // The same, in place; the number of slots whose states changed.
  std::int64_t write(Show& into) const;
  // A copy without the states of these effects; every strip and mix key and the issues stay.
  LiveAudioVST3StateCapture excluding(const std::set<Uuid>& effectIDs) const;
  // The captured state of one effect of one chain, or none.
  std::optional<VST3EffectStateSnapshot> state(const Uuid& of,
                                               const VST3EffectChainTarget& in) const;

  bool operator==(const LiveAudioVST3StateCapture&) const = default;
};

// Why a capture of the plug-ins' state is asked for.
enum class VST3CaptureReason { save, editorClosed, graphRebuild };

template <>
struct EnumStrings<VST3CaptureReason> {
  static constexpr std::pair<VST3CaptureReason, std::string_view> values[] = {
      {VST3CaptureReason::save, "save"},
      {VST3CaptureReason::editorClosed, "editorClosed"},
      {VST3CaptureReason::graphRebuild, "graphRebuild"},
  };
};

// What to do with a request to capture.
enum class VST3CaptureAction { capture, captureWithEditorsClosed, enqueue, skip };

namespace VST3CaptureCoordinator {

// Queued behind a capture in flight; an editor's closing while others stay open is skipped
// (their windows would close under the operator); otherwise open editors are closed around
// the capture.
VST3CaptureAction action(VST3CaptureReason reason, std::int64_t openEditorCount,
                         bool isCaptureInFlight);

}  // namespace VST3CaptureCoordinator

}  // namespace vorlantic
