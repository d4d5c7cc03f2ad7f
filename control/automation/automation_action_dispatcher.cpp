#include "control/automation/automation_action_dispatcher.h"

#include <algorithm>
#include <utility>

#include "model/automation/automation_action_context.h"
#include "platform/log.h"

namespace vorlantic {
namespace {

using Kind = AutomationActionKind;

// An empty closure does nothing.
template <class F, class... Args>
void act(const F& closure, Args&&... args) {
  if (closure) closure(std::forward<Args>(args)...);
}

// An empty question answers false.
template <class F, class... Args>
bool yes(const F& closure, Args&&... args) {
  return closure && closure(std::forward<Args>(args)...);
}

// An empty question answers nothing.
template <class F, class... Args>
auto answer(const F& closure, Args&&... args) -> decltype(closure(std::forward<Args>(args)...)) {
  if (!closure) return std::nullopt;
  return closure(std::forward<Args>(args)...);
}

std::optional<Uuid> dataSourceID(const Kind& kind) {
  if (const auto* k = kind.as<Kind::NextDataRow>()) return k->dataSourceID;
  if (const auto* k = kind.as<Kind::PreviousDataRow>()) return k->dataSourceID;
  if (const auto* k = kind.as<Kind::GoToDataRow>()) return k->dataSourceID;
  if (const auto* k = kind.as<Kind::SelectDataRow>()) return k->dataSourceID;
  if (const auto* k = kind.as<Kind::ReadDataSource>()) return k->dataSourceID;
  return std::nullopt;
}

void performDataAction(const AutomationActionVerbs& verbs, const Kind& kind) {
  const auto source = dataSourceID(kind);
  if (!source || !yes(verbs.dataSourceExists, *source)) {
    VorlanticLog::controls().default_(
        "An automation action names a data source that is no longer in the Show");
    return;
  }
  if (kind.as<Kind::NextDataRow>())
    act(verbs.selectNextDataRow, *source);
  else if (kind.as<Kind::PreviousDataRow>())
    act(verbs.selectPreviousDataRow, *source);
  else if (const auto* k = kind.as<Kind::GoToDataRow>())
    act(verbs.goToDataRow, *source, k->index);
  else if (const auto* k = kind.as<Kind::SelectDataRow>())
    act(verbs.selectDataRow, *source, k->key);
  else if (kind.as<Kind::ReadDataSource>())
    act(verbs.readDataSource, *source);
}

void switchVideoEffect(const AutomationActionVerbs& verbs, const Kind& kind, const Uuid& target) {
  std::optional<InputVideoEffects::Kind> effect;
  if (const auto* k = kind.as<Kind::EnableVideoEffect>()) effect = k->effect;
  if (const auto* k = kind.as<Kind::DisableVideoEffect>()) effect = k->effect;
  if (const auto* k = kind.as<Kind::ToggleVideoEffect>()) effect = k->effect;
  if (!effect) return;
  const std::optional<bool> on = answer(verbs.isVideoEffectOn, target, *effect);
  if (!on) return;
  if (kind.as<Kind::EnableVideoEffect>()) {
    if (!*on) act(verbs.setVideoEffectOn, target, *effect, true);
  } else if (kind.as<Kind::DisableVideoEffect>()) {
    if (*on) act(verbs.setVideoEffectOn, target, *effect, false);
  } else {
    act(verbs.setVideoEffectOn, target, *effect, !*on);
  }
}

bool isVideoEffectKind(const Kind& kind) {
  return kind.as<Kind::EnableVideoEffect>() || kind.as<Kind::DisableVideoEffect>() ||
         kind.as<Kind::ToggleVideoEffect>();
}

void switchCompositeLayer(const AutomationActionVerbs& verbs, const Kind& kind,
                          const Uuid& target) {
  std::optional<Uuid> layer;
  if (const auto* k = kind.as<Kind::ShowCompositeLayer>()) layer = k->layerID;
  if (const auto* k = kind.as<Kind::HideCompositeLayer>()) layer = k->layerID;
  if (const auto* k = kind.as<Kind::ToggleCompositeLayer>()) layer = k->layerID;
  if (!layer) return;
  const std::optional<bool> visible = answer(verbs.isCompositeLayerVisible, target, *layer);
  if (!visible) return;
  if (kind.as<Kind::ShowCompositeLayer>()) {
    if (!*visible) act(verbs.setCompositeLayerVisible, target, *layer, true);
  } else if (kind.as<Kind::HideCompositeLayer>()) {
    if (*visible) act(verbs.setCompositeLayerVisible, target, *layer, false);
  } else {
    act(verbs.setCompositeLayerVisible, target, *layer, !*visible);
  }
}

// False when the kind is not a camera kind.
bool performCameraAction(const AutomationActionVerbs& verbs, const Kind& original,
                         const Uuid& target) {
  const Kind kind = original.withCameraSettingsInRange();
  if (const auto* k = kind.as<Kind::SetPhoneZoom>())
    act(verbs.setPhoneZoom, target, k->zoom, k->milliseconds);
  else if (const auto* k = kind.as<Kind::StepPhoneZoom>())
    act(verbs.stepPhoneZoom, target, k->percent);
  else if (const auto* k = kind.as<Kind::SelectPhoneLens>())
    act(verbs.selectPhoneLens, target, k->zoom);
  else if (const auto* k = kind.as<Kind::RecallCameraPreset>())
    act(verbs.recallCameraPreset, target, k->preset, k->speed);
  else if (const auto* k = kind.as<Kind::SetCameraZoom>())
    act(verbs.setCameraZoom, target, k->position, k->milliseconds);
  else if (const auto* k = kind.as<Kind::MoveCameraToPosition>())
    act(verbs.moveCameraToPosition, target, k->pan, k->tilt);
  else if (const auto* k = kind.as<Kind::NudgeCamera>())
    act(verbs.nudgeCamera, target, k->direction, k->speed, k->milliseconds);
  else if (kind.as<Kind::CameraHome>())
    act(verbs.cameraHome, target);
  else
    return false;
  return true;
}

void performOnTarget(const AutomationActionVerbs& verbs, const Kind& kind, const Uuid& t) {
  using V = AutomationActionVerb;
  switch (kind.verb()) {
    case V::cut:
      return act(verbs.cut, t);
    case V::fade:
      return act(verbs.fade, t, kind.as<Kind::Fade>()->milliseconds);
    case V::setPreview:
      return act(verbs.setPreview, t);
    case V::overlayIn:
      if (!yes(verbs.isOverlayOnAir, t)) act(verbs.setOverlayOnAir, t, true);
      return;
    case V::overlayOut:
      if (yes(verbs.isOverlayOnAir, t)) act(verbs.setOverlayOnAir, t, false);
      return;
    case V::toggleOverlay:
      return act(verbs.setOverlayOnAir, t, !yes(verbs.isOverlayOnAir, t));
    case V::play:
      return act(verbs.play, t);
    case V::pause:
      return act(verbs.pause, t);
    case V::restart:
      return act(verbs.restart, t);
    case V::nextItem:
      return act(verbs.nextItem, t);
    case V::previousItem:
      return act(verbs.previousItem, t);
    case V::reloadInput:
      return act(verbs.reloadInput, t);
    case V::reshuffle:
      return act(verbs.reshuffle, t);
    case V::goToItem:
      return act(verbs.goToItem, t, kind.as<Kind::GoToItem>()->index);
    case V::mute:
      return act(verbs.setMuted, t, true);
    case V::unmute:
      return act(verbs.setMuted, t, false);
    case V::toggleMute:
      return act(verbs.setMuted, t, !yes(verbs.isMuted, t));
    case V::setGain:
      return act(verbs.setGain, t, kind.as<Kind::SetGain>()->decibels);
    case V::toggleFollowProgram:
      return act(verbs.setFollowsProgram, t, !yes(verbs.isFollowingProgram, t));
    case V::toggleSolo:
      return act(verbs.setSoloed, t, !yes(verbs.isSoloed, t));
    case V::toggleInputTransformAnimation:
      return act(verbs.setInputTransformAnimationEnabled, t,
                 !yes(verbs.isInputTransformAnimationEnabled, t));
    case V::showCompositeLayer:
    case V::hideCompositeLayer:
    case V::toggleCompositeLayer:
      return switchCompositeLayer(verbs, kind, t);
    case V::enableVideoEffect:
    case V::disableVideoEffect:
    case V::toggleVideoEffect:
      return switchVideoEffect(verbs, kind, t);
    case V::recallFramingPreset: {
      const auto* k = kind.as<Kind::RecallFramingPreset>();
      if (!k->presetID) return;
      return act(verbs.recallFramingPreset, t, k->layerID, *k->presetID,
                 std::clamp<std::int64_t>(k->milliseconds, 0, 10000));
    }
    default:
      performCameraAction(verbs, kind, t);
      return;
  }
}

}  // namespace

void AutomationActionDispatcher::install(AutomationActionVerbs record) {
  verbs_ = std::make_shared<const AutomationActionVerbs>(std::move(record));
}

void AutomationActionDispatcher::perform(const AutomationAction& action,
                                         const std::optional<Uuid>& ownerInputID,
                                         const AutomationChain& chain, bool alreadyConfirmed) {
  if (action.awaitsVerb) return;
  // Held: a verb may install another record while this action runs.
  const auto held = verbs_;
  const AutomationActionVerbs& current = *held;
  const bool askFirst = chain.ruleIDs.empty() && !alreadyConfirmed;
  const AutomationActionVerb verb = action.kind.verb();
  const bool showWide = isShowWide(verb);
  if (action.awaitsSource && !showWide) return;
  // No rule stops the show.
  if (!chain.ruleIDs.empty() && verb == AutomationActionVerb::stopTheShow) return;
  if (showWide) {
    performWithoutTarget(current, action.kind, chain, askFirst);
    return;
  }
  const std::optional<Uuid> target = action.targetInputID ? action.targetInputID : ownerInputID;
  if (!target) return;
  if (*target == AutomationAction::programTargetID()) {
    if (isVideoEffectKind(action.kind))
      switchVideoEffect(current, action.kind, *target);
    else
      VorlanticLog::controls().default_(
          "An automation action asks Program for something only an input does");
    return;
  }
  if (!yes(current.inputExists, *target)) {
    VorlanticLog::controls().default_(
        "An automation action names input {}, which is no longer in the Show", target->string());
    return;
  }
  if ((verb == AutomationActionVerb::cut || verb == AutomationActionVerb::fade) &&
      yes(current.isOnProgram, *target))
    return;
  expectConsequences(current, action.kind, *target, chain);
  performOnTarget(current, action.kind, *target);
}

void AutomationActionDispatcher::expectTransition(const AutomationActionVerbs& current,
                                                  AutomationEventBus& bus, const Uuid& reaching,
                                                  const AutomationChain& chain) {
  bus.expect(AutomationTrigger::reachedProgram, reaching, chain);
  if (const auto leaving = answer(current.currentProgramInputID); leaving && *leaving != reaching)
    bus.expect(AutomationTrigger::leftProgram, *leaving, chain);
}

void AutomationActionDispatcher::expectConsequences(const AutomationActionVerbs& current,
                                                    const AutomationActionKind& kind,
                                                    const Uuid& target,
                                                    const AutomationChain& chain) {
  const auto bus = eventBus.lock();
  if (!bus) return;
  using V = AutomationActionVerb;
  switch (kind.verb()) {
    case V::cut:
    case V::fade:
      expectTransition(current, *bus, target, chain);
      break;
    case V::goToItem:
    case V::play:
    case V::restart:
    case V::nextItem:
    case V::previousItem:
      bus->expect(AutomationTrigger::mediaPlaybackFinished, target, chain);
      bus->expect(AutomationTrigger::playlistFinished, target, chain);
      bus->expect(AutomationTrigger::carouselFinished, target, chain);
      break;
    case V::overlayIn:
      bus->expect(AutomationTrigger::overlayIn, target, chain);
      break;
    case V::overlayOut:
      bus->expect(AutomationTrigger::overlayOut, target, chain);
      break;
    case V::toggleOverlay:
      bus->expect(AutomationTrigger::overlayIn, target, chain);
      bus->expect(AutomationTrigger::overlayOut, target, chain);
      break;
    default:
      break;
  }
}

void AutomationActionDispatcher::performWithoutTarget(const AutomationActionVerbs& v,
                                                      const AutomationActionKind& kind,
                                                      const AutomationChain& chain, bool askFirst) {
  using V = AutomationActionVerb;
  const V verb = kind.verb();
  // Show-wide transitions and replay plays carry the chain too, so that rules answering
  // each other through them meet the loop guards.
  if (const auto bus = eventBus.lock()) {
    switch (verb) {
      case V::cutPreview:
      case V::fadePreview:
      case V::fade2Preview:
      case V::dipPreview:
        if (const auto preview = answer(v.currentPreviewInputID))
          expectTransition(v, *bus, *preview, chain);
        break;
      case V::playReplayBucket:
      case V::playAllReplayBuckets:
      case V::playReplayClip:
        if (const auto replay = answer(v.replayInputID))
          bus->expect(AutomationTrigger::replayPlayoutFinished, *replay, chain);
        break;
      default:
        break;
    }
  }
  switch (verb) {
    case V::cutPreview:
      return act(v.cutPreview);
    case V::fade2Preview:
      return act(v.fade2Preview);
    case V::dipPreview:
      return act(v.dipPreview);
    case V::playAllReplayBuckets:
      return act(v.playAllReplayBuckets);
    case V::playReplayClip:
      return act(v.playReplayClip);
    case V::stopReplay:
      return act(v.stopReplay);
    case V::toggleAutoDirector:
      return act(v.toggleAutoDirector);
    case V::toggleQuickOverlay:
      return act(v.toggleQuickOverlay);
    case V::toggleExternalOutput:
      return act(v.toggleExternalOutput);
    case V::clearSolo:
      return act(v.clearSolo);
    case V::addCutMark:
      return act(v.addCutMark);
    case V::stopTheShow:
      return act(v.stopTheShow);
    case V::toggleFadeToBlack:
      return act(v.toggleFadeToBlack);
    case V::fadePreview:
      return act(v.fadePreview, kind.as<Kind::FadePreview>()->milliseconds);
    case V::playReplayBucket:
      return act(v.playReplayBucket, kind.as<Kind::PlayReplayBucket>()->bucketID);
    case V::captureReplayClip:
      return act(v.captureReplayClip, kind.as<Kind::CaptureReplayClip>()->seconds);
    case V::selectReplayBucket:
      if (const auto bucket = kind.as<Kind::SelectReplayBucket>()->bucketID)
        act(v.selectReplayBucket, *bucket);
      return;
    case V::clearReplayBucket:
      return act(v.clearReplayBucket, kind.as<Kind::ClearReplayBucket>()->bucketID, askFirst);
    case V::toggleStreamDestination:
      if (const auto destination = kind.as<Kind::ToggleStreamDestination>()->destinationID)
        act(v.toggleStreamDestination, *destination, askFirst);
      return;
    case V::previousReplayClip:
      return act(v.selectAdjacentReplayClip, -1);
    case V::nextReplayClip:
      return act(v.selectAdjacentReplayClip, +1);
    case V::previousReplayBucket:
      return act(v.selectAdjacentReplayBucket, -1);
    case V::nextReplayBucket:
      return act(v.selectAdjacentReplayBucket, +1);
    case V::deleteLastReplayClip:
      return act(v.deleteLastReplayClip, askFirst);
    case V::deleteSelectedReplayClip:
      return act(v.deleteSelectedReplayClip, askFirst);
    case V::toggleStreaming:
      return act(v.toggleStreaming, askFirst);
    case V::toggleRecording:
      return act(v.toggleRecording, askFirst);
    case V::toggleInputRecording:
      return act(v.toggleInputRecording, askFirst);
    case V::toggleNDIOutput:
      return act(v.toggleNDIOutput, askFirst);
    case V::setMixGain: {
      const auto* k = kind.as<Kind::SetMixGain>();
      return act(v.setMixGain, k->mix, k->decibels);
    }
    case V::muteMix:
      return act(v.setMixMuted, kind.as<Kind::MuteMix>()->mix, true);
    case V::unmuteMix:
      return act(v.setMixMuted, kind.as<Kind::UnmuteMix>()->mix, false);
    case V::toggleMixMute: {
      const AudioMix mix = kind.as<Kind::ToggleMixMute>()->mix;
      return act(v.setMixMuted, mix, !yes(v.isMixMuted, mix));
    }
    case V::toggleTransformAnimations:
      return act(v.setTransformAnimationsEnabled, !yes(v.isTransformAnimationsEnabled));
    case V::nextDataRow:
    case V::previousDataRow:
    case V::goToDataRow:
    case V::selectDataRow:
    case V::readDataSource:
      return performDataAction(v, kind);
    default:
      return;
  }
}

}  // namespace vorlantic
