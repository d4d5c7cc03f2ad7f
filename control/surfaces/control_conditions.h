#pragma once

// Whether the action behind a key is in effect now: the facts that decide key lights,
// derived from the show and what the running show is doing, and the rule that turns an
// action into lit, unlit or no light.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "control/surfaces/control_running_facts.h"
#include "model/audio/audio_mix.h"
#include "model/audio/input_audio_split.h"
#include "model/automation/automation_action.h"
#include "model/input/input_transform.h"
#include "model/picture/input_video_effects.h"
#include "platform/uuid.h"
#include "sources/replay/replay_bucket_clearing.h"

namespace vorlantic {

struct Show;
struct ShowInput;

namespace ControlAPIStateBuilder {

struct Conditions {
  std::optional<Uuid> programInputID;
  std::optional<Uuid> previewInputID;
  std::set<Uuid> overlaysOnAir;
  bool isStreaming = false;
  bool isRecording = false;
  bool isRecordingInputs = false;
  bool isNDIOutputRunning = false;
  bool isReplayPlaying = false;
  bool areTransformAnimationsEnabled = false;
  bool isFadedToBlack = false;
  std::set<Uuid> inputsWithTransformAnimationEnabled;
  std::set<Uuid> mutedInputs;
  std::optional<Uuid> selectedReplayBucketID;
  bool isAutoDirectorRunning = false;
  bool isQuickOverlayUp = false;
  bool isExternalOutputRunning = false;
  std::set<Uuid> enabledStreamDestinationIDs;
  std::set<Uuid> inputsFollowingProgram;
  std::set<Uuid> soloedInputs;
  std::set<AudioMix> mutedMixes;
  std::set<Uuid> visibleCompositeLayers;
  std::map<Uuid, std::set<InputVideoEffects::Kind>> videoEffectsOn;
  std::map<Uuid, InputTransform> framings;
  std::map<Uuid, InputTransform> framingPresets;

  bool operator==(const Conditions&) const = default;
};

// true lit, false unlit, none: the action has no on state.
std::optional<bool> isActive(const AutomationAction& action, const Conditions& conditions);

}  // namespace ControlAPIStateBuilder

struct WebRemoteConditions {
  ControlAPIStateBuilder::Conditions surface;
  bool isTransitioning = false;
  std::optional<std::string> runningTransition;
  std::int64_t ndiConnectionCount = 0;
  std::optional<std::string> lastReplayClipName;
  std::optional<std::string> selectedReplayClipName;
  std::map<Uuid, ReplayBucketClearing> replayBucketsWithClips;
  std::map<Uuid, std::string> streamDestinationNames;

  bool operator==(const WebRemoteConditions&) const = default;
};

namespace ControlConditions {

ControlAPIStateBuilder::Conditions surface(const Show& show, const ControlRunningFacts& running);
WebRemoteConditions webRemote(const Show& show, const ControlRunningFacts& running);
std::map<Uuid, InputTransform> framings(const std::vector<ShowInput>& of);

// The strip ids of split inputs, first strip then second, for which the property holds.
std::set<Uuid> stripTargets(const Show& of,
                            const std::function<bool(const InputStripAudio&)>& where);

}  // namespace ControlConditions

}  // namespace vorlantic
