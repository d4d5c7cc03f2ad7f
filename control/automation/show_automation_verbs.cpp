#include "control/automation/show_automation_verbs.h"

#include <algorithm>
#include <utility>

#include "model/show/show.h"
#include "model/switcher/switcher_command.h"
#include "outputs/program/show_outputs_controller.h"
#include "outputs/recording/cut_mark_toast.h"
#include "video/switcher_controller.h"

namespace vorlantic::ShowAutomationVerbs {
namespace {

const ShowInput* find(const Show& show, const Uuid& id) {
  const auto found = std::find_if(show.inputs.begin(), show.inputs.end(),
                                  [&](const ShowInput& input) { return input.id == id; });
  return found == show.inputs.end() ? nullptr : &*found;
}

std::optional<SwitcherFadeDuration> duration(std::optional<std::int64_t> milliseconds) {
  if (!milliseconds) return std::nullopt;
  return SwitcherFadeDuration{*milliseconds};
}

}  // namespace

AutomationActionVerbs make(Controllers controllers) {
  AutomationActionVerbs v;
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

  if (const auto outputs = controllers.outputs) {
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
      const CutMarkToast::Toast toast =
          CutMarkToast::toast(recording ? recording->addCutMark()
                                        : RecordingOutputController::CutMarkOutcome{
                                              RecordingOutputController::NotRecording{}});
      if (made.environment.showToast) made.environment.showToast(toast.text, toast.tone);
    };
    v.toggleExternalOutput = [outputs] {
      const ShowOutputsController made = outputs();
      const bool start = !made.externalProgramOutput->isRunning() && !made.sdiOutput->isRunning();
      made.startOrStopExternalOutputs(start);
      made.rememberExternalOutputs(start);
    };
  }

  if (showOf) {
    v.inputExists = [showOf](const Uuid& t) { return find(showOf(), t) != nullptr; };
    v.isOverlayOnAir = [showOf](const Uuid& t) {
      const ShowInput* input = find(showOf(), t);
      return input && input->overlayPlacement && input->overlayPlacement->isOnAir;
    };
    v.isInputTransformAnimationEnabled = [showOf](const Uuid& t) {
      const ShowInput* input = find(showOf(), t);
      return input && input->transformAnimation && input->transformAnimation->isEnabled;
    };
    v.isMixMuted = [showOf](AudioMix mix) { return showOf().audio.mixMutes.values[mix]; };
    // The show's first replay input.
    v.replayInputID = [showOf]() -> std::optional<Uuid> {
      for (const auto& input : showOf().inputs)
        if (input.source.as<ReplayInputSettings>()) return input.id;
      return std::nullopt;
    };
  }
  return v;
}

}  // namespace vorlantic::ShowAutomationVerbs
