#include "control/surfaces/control_conditions.h"

#include <algorithm>

#include "model/input/composite_layer_targets.h"
#include "model/show/show.h"

namespace vorlantic {

namespace ControlConditions {

namespace {

bool isSplit(const ShowInput& input) { return input.audio.hasActiveSplit(); }

}  // namespace

std::set<Uuid> stripTargets(const Show& of,
                            const std::function<bool(const InputStripAudio&)>& where) {
  std::set<Uuid> ids;
  for (const auto& input : of.inputs) {
    if (!isSplit(input)) continue;
    const auto& audio = input.audio;
    const auto& split = *audio.split;
    const InputStripAudio first{audio.gain, audio.isMuted, audio.balance, audio.mixAssignments,
                                audio.isSoloed};
    const InputStripAudio second{split.gain, split.isMuted, split.balance, split.mixAssignments,
                                 split.isSoloed};
    if (where(first)) ids.insert(split.firstStripID);
    if (where(second)) ids.insert(split.stripID);
  }
  return ids;
}

std::map<Uuid, InputTransform> framings(const std::vector<ShowInput>& of) {
  std::map<Uuid, InputTransform> result;
  for (const auto& input : of)
    result.emplace(input.id, input.transform.value_or(InputTransform::default_()));
  for (const auto& target : compositeLayerTargets(of))
    result.insert_or_assign(target.layer.id,
                            target.layer.transform.value_or(InputTransform::default_()));
  return result;
}

ControlAPIStateBuilder::Conditions surface(const Show& show, const ControlRunningFacts& running) {
  ControlAPIStateBuilder::Conditions c;
  bool hasReplay = false;
  for (const auto& input : show.inputs) {
    if (input.overlayPlacement && input.overlayPlacement->isOnAir) c.overlaysOnAir.insert(input.id);
    if (input.transformAnimation && input.transformAnimation->isEnabled)
      c.inputsWithTransformAnimationEnabled.insert(input.id);
    const auto& audio = input.audio;
    const bool split = isSplit(input);
    if (audio.isMuted && (!split || audio.split->isMuted)) c.mutedInputs.insert(input.id);
    const bool sound = input.producesAudio();
    if (sound && audio.isSoloed && (!split || audio.split->isSoloed))
      c.soloedInputs.insert(input.id);
    if (sound && audio.followsProgram) c.inputsFollowingProgram.insert(input.id);
    if (input.source.as<ReplayInputSettings>()) hasReplay = true;
  }
  c.mutedInputs.merge(
      stripTargets(show, [](const InputStripAudio& strip) { return strip.isMuted; }));
  c.soloedInputs.merge(
      stripTargets(show, [](const InputStripAudio& strip) { return strip.isSoloed; }));
  c.programInputID = running.programInputID;
  c.previewInputID = running.previewInputID;
  c.isStreaming = running.isStreaming;
  c.isRecording = running.isRecording;
  c.isRecordingInputs = running.isRecordingInputs;
  c.isNDIOutputRunning = running.isNDIOutputRunning;
  c.isReplayPlaying = running.isReplayPlaying;
  c.isFadedToBlack = running.isFadedToBlack;
  c.isAutoDirectorRunning = running.isAutoDirectorRunning;
  c.isQuickOverlayUp = running.isQuickOverlayUp;
  c.isExternalOutputRunning = running.isExternalOutputRunning;
  c.areTransformAnimationsEnabled = show.animations.areTransformAnimationsEnabled &&
                                    !c.inputsWithTransformAnimationEnabled.empty();
  if (hasReplay) c.selectedReplayBucketID = running.selectedReplayBucketID;
  for (const auto& destination : show.outputs.stream.enabledDestinations())
    c.enabledStreamDestinationIDs.insert(destination.id);
  for (const auto mix : show.audio.mixMutes.muted()) c.mutedMixes.insert(mix);
  for (const auto& target : compositeLayerTargets(show.inputs))
    if (target.layer.isVisible) c.visibleCompositeLayers.insert(target.layer.id);
  for (const auto& input : show.inputs) {
    if (!input.videoEffects) continue;
    const auto on = input.videoEffects->onKinds();
    if (!on.empty()) c.videoEffectsOn.emplace(input.id, std::set(on.begin(), on.end()));
  }
  std::set<InputVideoEffects::Kind> programOn;
  if (show.program.videoEffects)
    for (const auto kind : show.program.videoEffects->onKinds()) programOn.insert(kind);
  // An input that carries the Program identifier keeps its own entry.
  c.videoEffectsOn.emplace(AutomationAction::programTargetID(), std::move(programOn));
  c.framings = framings(show.inputs);
  for (const auto& preset : show.framingPresets)
    c.framingPresets.emplace(preset.id, preset.framing);
  return c;
}

WebRemoteConditions webRemote(const Show& show, const ControlRunningFacts& running) {
  WebRemoteConditions w;
  w.surface = surface(show, running);
  w.isTransitioning = running.isTransitioning;
  w.ndiConnectionCount = running.ndiConnectionCount;
  w.lastReplayClipName = running.lastReplayClipName;
  w.selectedReplayClipName = running.selectedReplayClipName;
  if (running.isTransitioning && running.transitionButton) {
    switch (*running.transitionButton) {
      case SwitcherTransitionButton::fade:
        w.runningTransition = "fade";
        break;
      case SwitcherTransitionButton::fade2:
        w.runningTransition = "fade2";
        break;
      case SwitcherTransitionButton::dip:
        w.runningTransition = "dip";
        break;
      case SwitcherTransitionButton::manual:
        break;
    }
  }
  for (const auto& bucket : show.replay.buckets) {
    const auto count = running.replayClipCounts.find(bucket.id);
    if (count != running.replayClipCounts.end() && count->second > 0)
      w.replayBucketsWithClips.emplace(bucket.id, ReplayBucketClearing{bucket.name, count->second});
  }
  for (const auto& destination : show.outputs.stream.destinations)
    w.streamDestinationNames.emplace(destination.id, destination.name);
  return w;
}

}  // namespace ControlConditions

namespace ControlAPIStateBuilder {

namespace {

template <class... Cases>
bool isCase(const AutomationActionKind& kind) {
  return (... || (kind.as<Cases>() != nullptr));
}

std::optional<bool> targetIn(const AutomationAction& action, const std::set<Uuid>& set) {
  if (!action.targetInputID) return std::nullopt;
  return set.contains(*action.targetInputID);
}

std::optional<bool> effectLight(const AutomationAction& action,
                                const std::optional<InputVideoEffects::Kind>& effect,
                                const Conditions& c) {
  if (!action.targetInputID || !effect) return std::nullopt;
  const auto on = c.videoEffectsOn.find(*action.targetInputID);
  return on != c.videoEffectsOn.end() && on->second.contains(*effect);
}

std::optional<bool> layerLight(const std::optional<Uuid>& layerID, const Conditions& c) {
  if (!layerID) return std::nullopt;
  return c.visibleCompositeLayers.contains(*layerID);
}

}  // namespace

std::optional<bool> isActive(const AutomationAction& action, const Conditions& c) {
  using K = AutomationActionKind;
  const auto& kind = action.kind;
  if (isCase<K::Cut, K::Fade>(kind)) {
    if (!action.targetInputID) return std::nullopt;
    return c.programInputID && *c.programInputID == *action.targetInputID;
  }
  if (kind.as<K::SetPreview>()) {
    if (!action.targetInputID) return std::nullopt;
    return c.previewInputID && *c.previewInputID == *action.targetInputID;
  }
  if (isCase<K::OverlayIn, K::OverlayOut, K::ToggleOverlay>(kind))
    return targetIn(action, c.overlaysOnAir);
  if (kind.as<K::ToggleMute>()) return targetIn(action, c.mutedInputs);
  if (kind.as<K::ToggleSolo>()) return targetIn(action, c.soloedInputs);
  if (kind.as<K::ToggleFollowProgram>()) return targetIn(action, c.inputsFollowingProgram);
  if (kind.as<K::ToggleInputTransformAnimation>())
    return targetIn(action, c.inputsWithTransformAnimationEnabled);
  if (const auto* e = kind.as<K::EnableVideoEffect>()) return effectLight(action, e->effect, c);
  if (const auto* e = kind.as<K::DisableVideoEffect>()) return effectLight(action, e->effect, c);
  if (const auto* e = kind.as<K::ToggleVideoEffect>()) return effectLight(action, e->effect, c);
  if (const auto* l = kind.as<K::ShowCompositeLayer>()) return layerLight(l->layerID, c);
  if (const auto* l = kind.as<K::HideCompositeLayer>()) return layerLight(l->layerID, c);
  if (const auto* l = kind.as<K::ToggleCompositeLayer>()) return layerLight(l->layerID, c);
  if (const auto* f = kind.as<K::RecallFramingPreset>()) {
    if (!f->presetID) return std::nullopt;
    const auto place = f->layerID ? f->layerID : action.targetInputID;
    if (!place) return std::nullopt;
    const auto preset = c.framingPresets.find(*f->presetID);
    if (preset == c.framingPresets.end()) return std::nullopt;
    const auto framing = c.framings.find(*place);
    return framing != c.framings.end() && framing->second == preset->second;
  }
  if (const auto* d = kind.as<K::ToggleStreamDestination>()) {
    if (!d->destinationID) return std::nullopt;
    return c.enabledStreamDestinationIDs.contains(*d->destinationID);
  }
  if (const auto* m = kind.as<K::ToggleMixMute>()) return c.mutedMixes.contains(m->mix);
  if (const auto* b = kind.as<K::SelectReplayBucket>()) {
    if (!b->bucketID) return std::nullopt;
    return c.selectedReplayBucketID == b->bucketID;
  }
  if (isCase<K::PlayReplayBucket, K::PlayAllReplayBuckets, K::PlayReplayClip>(kind))
    return c.isReplayPlaying;
  if (kind.as<K::ToggleStreaming>()) return c.isStreaming;
  if (kind.as<K::ToggleRecording>()) return c.isRecording;
  if (kind.as<K::ToggleInputRecording>()) return c.isRecordingInputs;
  if (kind.as<K::ToggleNDIOutput>()) return c.isNDIOutputRunning;
  if (kind.as<K::ToggleExternalOutput>()) return c.isExternalOutputRunning;
  if (kind.as<K::ToggleAutoDirector>()) return c.isAutoDirectorRunning;
  if (kind.as<K::ToggleQuickOverlay>()) return c.isQuickOverlayUp;
  if (kind.as<K::ToggleTransformAnimations>()) return c.areTransformAnimationsEnabled;
  if (kind.as<K::ToggleFadeToBlack>()) return c.isFadedToBlack;
  if (kind.as<K::StopTheShow>()) return false;
  return std::nullopt;
}

}  // namespace ControlAPIStateBuilder

}  // namespace vorlantic
