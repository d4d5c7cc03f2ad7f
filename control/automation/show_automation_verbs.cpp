#include "control/automation/show_automation_verbs.h"

#include <algorithm>
#include <utility>

#include "audio/engine/show_mixer_controller.h"
#include "control/cameras/cam_control_center.h"
#include "model/input/composite_layer_targets.h"
#include "model/input/show_input_targets.h"
#include "model/journal/show_journal.h"
#include "model/show/show.h"
#include "model/switcher/switcher_command.h"
#include "outputs/program/show_outputs_controller.h"
#include "outputs/recording/cut_mark_toast.h"
#include "sources/data/data_source_coordinator.h"
#include "sources/framework/operator_source_runtime.h"
#include "sources/framework/show_source_commands.h"
#include "sources/replay/replay_library_controller.h"
#include "sources/replay/show_replay_controller.h"
#include "video/picture/temporal_noise_reducer.h"
#include "video/show_actions.h"
#include "video/switcher_controller.h"

namespace vorlantic::ShowAutomationVerbs {
namespace show_automation_verbs {

const ShowInput* find(const Show& show, const Uuid& id) {
  const auto found = std::find_if(show.inputs.begin(), show.inputs.end(),
                                  [&](const ShowInput& input) { return input.id == id; });
  return found == show.inputs.end() ? nullptr : &*found;
}

std::optional<SwitcherFadeDuration> duration(std::optional<std::int64_t> milliseconds) {
  if (!milliseconds) return std::nullopt;
  return SwitcherFadeDuration{*milliseconds};
}

bool isOn(const InputVideoEffects& effects, InputVideoEffects::Kind kind) {
  const auto on = effects.onKinds();
  return std::find(on.begin(), on.end(), kind) != on.end();
}

// Inputs whose pictures the temporal noise filter never runs on.
bool takesNoNoiseReduction(const ShowInput& input) {
  const auto& source = input.source;
  return source.as<CompositeInputSettings>() || source.as<ImageInputSettings>() ||
         source.as<LocalHTMLOverlaySettings>() || source.as<ReplayInputSettings>() ||
         source.as<StatisticsInputSettings>() || source.as<WebInputSettings>() ||
         source.as<AudioDeviceInputSettings>();
}

}  // namespace show_automation_verbs

namespace sav = show_automation_verbs;

std::optional<std::pair<bool, bool>> targetAudio(const Uuid& id, const Show& in) {
  const std::optional<SoundTarget> target = in.soundTarget(id);
  if (!target || !target->input) return std::nullopt;
  const InputAudioSettings& audio = target->input->audio;
  if (!target->side) return std::pair{audio.isMutedOnEveryStrip(), audio.isSoloedOnEveryStrip()};
  if (*target->side == InputAudioSplitChannel::first)
    return std::pair{audio.isMuted, audio.isSoloed};
  if (!audio.split) return std::nullopt;
  return std::pair{audio.split->isMuted, audio.split->isSoloed};
}

namespace show_automation_verbs {

void addSwitching(AutomationActionVerbs& v, const Controllers& controllers) {
  const auto showOf = controllers.show;
  const auto switcher = controllers.switcher;
  // Each command alone, marked as automation's, in the order given.
  const auto send = [switcher](std::initializer_list<SwitcherCommand> commands) {
    const auto locked = switcher.lock();
    if (!locked) return;
    for (const auto& command : commands) locked->send(command, SwitcherCommandOrigin::automation);
  };
  const auto state = [switcher]() -> std::optional<SwitcherRuntimeState> {
    if (const auto locked = switcher.lock()) return locked->currentState();
    return std::nullopt;
  };

  v.cut = [send](const Uuid& t) {
    send({SwitcherCommand::SelectPreview{t}, SwitcherCommand::Cut{}});
  };
  v.fade = [send](const Uuid& t, std::optional<std::int64_t> ms) {
    send({SwitcherCommand::SelectPreview{t},
          SwitcherCommand::Fade{duration(ms), SwitcherTransitionButton::fade}});
  };
  v.setPreview = [send](const Uuid& t) { send({SwitcherCommand::SelectPreview{t}}); };
  v.cutPreview = [send] { send({SwitcherCommand::Cut{}}); };
  v.fadePreview = [send](std::optional<std::int64_t> ms) {
    send({SwitcherCommand::Fade{duration(ms), SwitcherTransitionButton::fade}});
  };
  v.fade2Preview = [send, showOf] {
    if (!showOf) return;
    send({SwitcherCommand::Fade{showOf().switcher.secondaryFadeDuration,
                                SwitcherTransitionButton::fade2}});
  };
  v.dipPreview = [send] { send({SwitcherCommand::Dip{}}); };
  v.toggleFadeToBlack = [send] { send({SwitcherCommand::ToggleFadeToBlack{}}); };
  v.isOnProgram = [state](const Uuid& t) {
    const auto now = state();
    return now && now->programInputID == t && !now->transition;
  };
  v.currentProgramInputID = [state]() -> std::optional<Uuid> {
    const auto now = state();
    return now ? now->programInputID : std::nullopt;
  };
  // What a preview transition will bring to Program, for its announcement.
  v.currentPreviewInputID = [state]() -> std::optional<Uuid> {
    const auto now = state();
    return now ? now->previewInputID : std::nullopt;
  };
}

void addDirecting(AutomationActionVerbs& v, const Controllers& controllers) {
  const auto directing = controllers.directing;
  if (!directing) return;
  // The dispatcher asks only when the state must change, so taking it is the change.
  v.setOverlayOnAir = [directing](const Uuid& t, bool) {
    if (auto made = directing()) made->takeOverlay(t);
  };
  v.toggleQuickOverlay = [directing] {
    if (auto made = directing()) made->takeQuickOverlay();
  };
  v.toggleAutoDirector = [directing] {
    if (auto made = directing()) made->toggleAutoDirectorIfItCanRun();
  };
}

void addMedia(AutomationActionVerbs& v, const Controllers& controllers) {
  const auto sources = controllers.sources;
  const auto showOf = controllers.show;
  const auto withSession = [sources](const Uuid& t,
                                     const std::function<void(OperatorSourceSession&)>& act) {
    const auto locked = sources.lock();
    if (!locked) return;
    const auto runtime = locked->runtime(t);
    if (!runtime || !runtime->session()) return;
    act(*runtime->session());
  };
  v.play = [withSession](const Uuid& t) {
    withSession(t, [](OperatorSourceSession& session) { session.playMedia(false); });
  };
  v.pause = [withSession](const Uuid& t) {
    withSession(t, [](OperatorSourceSession& session) { session.pauseMedia(); });
  };
  v.restart = [withSession](const Uuid& t) {
    withSession(t, [](OperatorSourceSession& session) { session.restartCurrentMediaItem(); });
  };
  v.goToItem = [withSession](const Uuid& t, std::int64_t index) {
    withSession(t, [index](OperatorSourceSession& session) {
      session.goToMediaItem(static_cast<int>(index));
    });
  };
  v.nextItem = [withSession](const Uuid& t) {
    withSession(t, [](OperatorSourceSession& session) { session.nextMediaItem(); });
  };
  v.previousItem = [withSession](const Uuid& t) {
    withSession(t, [](OperatorSourceSession& session) { session.previousMediaItem(); });
  };
  v.reshuffle = [withSession](const Uuid& t) {
    withSession(t, [](OperatorSourceSession& session) { session.reshuffleMedia(); });
  };
  if (!showOf) return;
  v.reloadInput = [sources, showOf](const Uuid& t) {
    const auto locked = sources.lock();
    const ShowInput* input = find(showOf(), t);
    if (!locked || !input) return;
    const auto& source = input->source;
    if (source.as<LocalHTMLOverlaySettings>()) {
      locked->reloadOverlayPackage(t);
    } else if (source.as<WebInputSettings>()) {
      locked->reloadWebPage(t, false);
    } else if (source.as<ImageInputSettings>()) {
      locked->refreshImages(t);
    } else if (const auto* media = source.as<MediaFileInputSettings>()) {
      if (media->folderPath) locked->refreshImages(t);
    }
  };
}

void addCameras(AutomationActionVerbs& v, const Controllers& controllers) {
  const auto cameras = controllers.cameras;
  const auto showOf = controllers.show;
  if (!showOf) return;
  const auto journal = controllers.journal ? controllers.journal : [](const std::string& text) {
    ShowJournal::record(JournalLevel::info, text);
  };
  const auto name = [showOf](const Uuid& t) {
    const ShowInput* input = find(showOf(), t);
    return input ? input->name : std::string("a camera");
  };
  // Whether the phone takes control now; the refusal is journalled.
  const auto phone = [cameras, name, journal](const Uuid& t) {
    const auto center = cameras.lock();
    const std::optional<CamControlSession> session =
        center ? std::optional(center->session(t)) : std::nullopt;
    if (session && session->state && session->allowsControl) return true;
    journal("Not sent to " + name(t) + ": no phone connected, or control is off on it");
    return false;
  };
  const auto ptz = [cameras, name, journal](const Uuid& t) {
    const auto center = cameras.lock();
    const std::optional<CamControlSession> session =
        center ? std::optional(center->session(t)) : std::nullopt;
    if (session && session->takesPTZ) return true;
    journal("Not sent to " + name(t) + ": it is not connected, or does not take PTZ");
    return false;
  };
  // No session accepts yet, so what an accepted command does comes with camera control.
  v.setPhoneZoom = [phone](const Uuid& t, double, std::optional<std::int64_t>) { phone(t); };
  v.stepPhoneZoom = [phone](const Uuid& t, std::int64_t) { phone(t); };
  v.selectPhoneLens = [phone](const Uuid& t, double) { phone(t); };
  v.recallCameraPreset = [ptz](const Uuid& t, std::int64_t, std::optional<double>) { ptz(t); };
  v.setCameraZoom = [ptz](const Uuid& t, double, std::int64_t) { ptz(t); };
  v.moveCameraToPosition = [ptz](const Uuid& t, double, double) { ptz(t); };
  v.cameraHome = [ptz](const Uuid& t) { ptz(t); };
  v.nudgeCamera = [ptz](const Uuid& t, CameraNudgeDirection, double, std::int64_t) { ptz(t); };
}

void addSound(AutomationActionVerbs& v, const Controllers& controllers) {
  const auto showOf = controllers.show;
  const auto mixer = controllers.mixer;
  if (showOf) {
    v.isMuted = [showOf](const Uuid& t) {
      const auto audio = targetAudio(t, showOf());
      return audio && audio->first;
    };
    v.isSoloed = [showOf](const Uuid& t) {
      const auto audio = targetAudio(t, showOf());
      return audio && audio->second;
    };
    v.isFollowingProgram = [showOf](const Uuid& t) {
      const auto found = strip(showOf().inputs, t);
      return found && found->input && found->input->audio.followsProgram;
    };
    v.isMixMuted = [showOf](AudioMix mix) { return showOf().audio.mixMutes.values[mix]; };
  }
  if (!mixer) return;
  v.setMuted = [mixer](const Uuid& t, bool muted) { mixer().setTargetMuted(t, muted); };
  v.setGain = [mixer](const Uuid& t, double decibels) { mixer().setTargetGain(t, decibels); };
  v.setFollowsProgram = [mixer](const Uuid& t, bool follows) {
    mixer().setInputFollowsProgram(t, follows);
  };
  v.setSoloed = [mixer](const Uuid& t, bool soloed) { mixer().setTargetSoloed(t, soloed); };
  v.clearSolo = [mixer] { mixer().clearSolo(); };
  v.setMixGain = [mixer](AudioMix mix, double decibels) { mixer().commitMixGain(mix, decibels); };
  v.setMixMuted = [mixer](AudioMix mix, bool muted) { mixer().setMixMuted(mix, muted); };
}

void addReplay(AutomationActionVerbs& v, const Controllers& controllers) {
  const auto replay = controllers.replay;
  const auto library = controllers.replayLibrary;
  const auto showOf = controllers.show;
  const auto with = [replay](const std::function<void(ShowReplayController&)>& act) {
    if (const auto locked = replay.lock()) act(*locked);
  };
  v.playReplayBucket = [with](std::optional<Uuid> bucket) {
    with([&](ShowReplayController& r) { r.playReplayBucket(bucket); });
  };
  v.playAllReplayBuckets = [with] { with([](ShowReplayController& r) { r.playReplay(true); }); };
  v.playReplayClip = [with] { with([](ShowReplayController& r) { r.playSelectedReplayClip(); }); };
  v.captureReplayClip = [with](std::optional<std::int64_t> seconds) {
    with([&](ShowReplayController& r) { r.captureReplay(seconds); });
  };
  v.deleteLastReplayClip = [with](bool ask) {
    with([&](ShowReplayController& r) { r.requestLastReplayClipDeletion(ask); });
  };
  v.deleteSelectedReplayClip = [with](bool ask) {
    with([&](ShowReplayController& r) { r.requestSelectedReplayClipDeletion(ask); });
  };
  v.stopReplay = [with] { with([](ShowReplayController& r) { r.stopReplayPlayback(); }); };
  v.selectAdjacentReplayBucket = [with](int step) {
    with([&](ShowReplayController& r) { r.selectAdjacentReplayBucket(step); });
  };
  v.clearReplayBucket = [with](std::optional<Uuid> bucket, bool ask) {
    with([&](ShowReplayController& r) { r.requestReplayBucketClear(bucket, ask); });
  };
  if (!showOf) return;
  v.selectAdjacentReplayClip = [library, with, showOf](int step) {
    const auto locked = library.lock();
    if (!locked) return;
    locked->selectAdjacentClip(step, showOf().replay.buckets);
    with([](ShowReplayController& r) { r.synchronizeReplayIdleFrame(); });
  };
  v.selectReplayBucket = [library, showOf](const Uuid& bucket) {
    const auto locked = library.lock();
    if (!locked) return;
    const auto& buckets = showOf().replay.buckets;
    if (std::any_of(buckets.begin(), buckets.end(),
                    [&](const ReplayBucketDefinition& each) { return each.id == bucket; }))
      locked->selectBucket(bucket);
  };
  // The show's first replay input.
  v.replayInputID = [showOf]() -> std::optional<Uuid> {
    for (const auto& input : showOf().inputs)
      if (input.source.as<ReplayInputSettings>()) return input.id;
    return std::nullopt;
  };
}

void addOutputs(AutomationActionVerbs& v, const Controllers& controllers) {
  const auto outputs = controllers.outputs;
  if (!outputs) return;
  v.toggleStreamDestination = [outputs](const Uuid& id, bool ask) {
    outputs().requestStreamDestinationToggle(id, ask);
  };
  v.toggleStreaming = [outputs](bool ask) { outputs().requestStreamOutputToggle(ask); };
  v.toggleRecording = [outputs](bool ask) { outputs().requestRecordingOutputToggle(ask); };
  v.toggleInputRecording = [outputs](bool ask) { outputs().requestInputRecordingToggle(ask); };
  v.toggleNDIOutput = [outputs](bool ask) { outputs().requestNDIOutputToggle(ask); };
  v.stopTheShow = [outputs] { outputs().requestStopTheShow(); };
  v.addCutMark = [outputs] {
    const ShowOutputsController made = outputs();
    // Only the Program recording takes marks; anything else is not recording.
    auto* recording = dynamic_cast<RecordingOutputController*>(made.recordingOutput.get());
    const CutMarkToast::Toast toast = CutMarkToast::toast(
        recording
            ? recording->addCutMark()
            : RecordingOutputController::CutMarkOutcome{RecordingOutputController::NotRecording{}});
    if (made.environment.showToast) made.environment.showToast(toast.text, toast.tone);
  };
  v.toggleExternalOutput = [outputs] {
    const ShowOutputsController made = outputs();
    const bool start = !made.externalProgramOutput->isRunning() && !made.sdiOutput->isRunning();
    made.startOrStopExternalOutputs(start);
    made.rememberExternalOutputs(start);
  };
}

void addPicture(AutomationActionVerbs& v, const Controllers& controllers) {
  const auto showOf = controllers.show;
  const auto sourceState = controllers.sourceState;
  if (showOf) {
    v.isInputTransformAnimationEnabled = [showOf](const Uuid& t) {
      const ShowInput* input = find(showOf(), t);
      return input && input->transformAnimation && input->transformAnimation->isEnabled;
    };
    v.isTransformAnimationsEnabled = [showOf] {
      return showOf().animations.areTransformAnimationsEnabled;
    };
    v.isVideoEffectOn = [showOf](const Uuid& t,
                                 InputVideoEffects::Kind effect) -> std::optional<bool> {
      const Show& show = showOf();
      if (t == AutomationAction::programTargetID()) {
        const auto& effects = show.program.videoEffects;
        return effects && isOn(*effects, effect);
      }
      const ShowInput* input = find(show, t);
      if (!input) return std::nullopt;
      if (effect == InputVideoEffects::Kind::noiseReduction &&
          (takesNoNoiseReduction(*input) || !TemporalNoiseFilterAvailability::isAvailable()))
        return false;
      return input->videoEffects && isOn(*input->videoEffects, effect);
    };
    v.isCompositeLayerVisible = [showOf](const Uuid& composite,
                                         const Uuid& layer) -> std::optional<bool> {
      const auto target = compositeLayerTarget(layer, composite, showOf().inputs);
      if (!target) return std::nullopt;
      return target->layer.isVisible;
    };
  }
  if (!sourceState) return;
  v.setInputTransformAnimationEnabled = [sourceState](const Uuid& t, bool enabled) {
    if (auto made = sourceState()) made->setInputTransformAnimationEnabled(t, enabled);
  };
  v.setTransformAnimationsEnabled = [sourceState](bool enabled) {
    if (auto made = sourceState()) made->setTransformAnimationsEnabled(enabled);
  };
  v.setVideoEffectOn = [sourceState](const Uuid& t, InputVideoEffects::Kind effect, bool on) {
    if (auto made = sourceState()) made->setVideoEffectOn(t, effect, on);
  };
  v.setCompositeLayerVisible = [sourceState](const Uuid& composite, const Uuid& layer,
                                             bool visible) {
    if (auto made = sourceState()) made->setCompositeLayerVisible(composite, layer, visible);
  };
  v.recallFramingPreset = [sourceState](const Uuid& t, std::optional<Uuid> layer,
                                        const Uuid& preset, std::int64_t milliseconds) {
    if (auto made = sourceState()) made->recallFramingPreset(t, layer, preset, milliseconds);
  };
}

void addData(AutomationActionVerbs& v, const Controllers& controllers) {
  const auto dataSources = controllers.dataSources;
  const auto showOf = controllers.show;
  const auto withRuntime = [dataSources](const Uuid& id,
                                         const std::function<void(DataSourceRuntime&)>& act) {
    const auto coordinator = dataSources.lock();
    if (!coordinator) return;
    if (const auto runtime = coordinator->runtime(id)) act(*runtime);
  };
  v.readDataSource = [withRuntime](const Uuid& id) {
    withRuntime(id, [](DataSourceRuntime& runtime) { runtime.refresh(); });
  };
  v.selectNextDataRow = [withRuntime](const Uuid& id) {
    withRuntime(id, [](DataSourceRuntime& runtime) { runtime.selectNextRow(); });
  };
  v.selectPreviousDataRow = [withRuntime](const Uuid& id) {
    withRuntime(id, [](DataSourceRuntime& runtime) { runtime.selectPreviousRow(); });
  };
  v.goToDataRow = [withRuntime](const Uuid& id, std::int64_t index) {
    withRuntime(id, [index](DataSourceRuntime& runtime) {
      if (index >= 0 && index < static_cast<std::int64_t>(runtime.table().rows.size()))
        runtime.selectRow(index);
    });
  };
  v.selectDataRow = [withRuntime](const Uuid& id, const std::string& key) {
    withRuntime(id, [&key](DataSourceRuntime& runtime) {
      const auto& field = runtime.source().keyField;
      if (!field) return;
      if (const auto found = runtime.table().indexOfRow(key, *field))
        runtime.selectRow(static_cast<std::int64_t>(*found));
    });
  };
  if (!showOf) return;
  v.dataSourceExists = [showOf](const Uuid& id) {
    const auto& sources = showOf().dataSources;
    return std::any_of(sources.begin(), sources.end(),
                       [&](const ShowDataSource& each) { return each.id == id; });
  };
}

}  // namespace show_automation_verbs

AutomationActionVerbs make(Controllers controllers) {
  AutomationActionVerbs v;
  sav::addSwitching(v, controllers);
  sav::addDirecting(v, controllers);
  sav::addMedia(v, controllers);
  sav::addCameras(v, controllers);
  sav::addSound(v, controllers);
  sav::addReplay(v, controllers);
  sav::addOutputs(v, controllers);
  sav::addPicture(v, controllers);
  sav::addData(v, controllers);
  if (const auto showOf = controllers.show) {
    v.inputExists = [showOf](const Uuid& t) { return sav::find(showOf(), t) != nullptr; };
    v.isOverlayOnAir = [showOf](const Uuid& t) {
      const ShowInput* input = sav::find(showOf(), t);
      return input && input->overlayPlacement && input->overlayPlacement->isOnAir;
    };
  }
  return v;
}

}  // namespace vorlantic::ShowAutomationVerbs
