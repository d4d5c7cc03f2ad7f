#include "outputs/program/show_outputs_controller.h"

#include <algorithm>
#include <utility>

#include "model/journal/show_journal.h"
#include "platform/main_queue.h"
#include "video/switcher_controller.h"

namespace vorlantic {

namespace show_outputs_controller {

const ConfirmationQuestion& stopStreamingQuestion() {
  static const ConfirmationQuestion question{
      "Stop streaming?", "Every destination will disconnect.", "Stop Streaming", "Keep Streaming"};
  return question;
}

const ConfirmationQuestion& stopRecordingQuestion() {
  static const ConfirmationQuestion question{"Stop recording?", "The file is finished and closed.",
                                             "Stop Recording", "Keep Recording"};
  return question;
}

const ConfirmationQuestion& stopInputRecordingQuestion() {
  static const ConfirmationQuestion question{"Stop recording inputs?",
                                             "Every input's file is finished and closed.",
                                             "Stop Recording Inputs", "Keep Recording"};
  return question;
}

const StreamDestination* destination(const StreamOutputSettings& settings, const Uuid& id) {
  const auto found = std::find_if(settings.destinations.begin(), settings.destinations.end(),
                                  [&](const StreamDestination& each) { return each.id == id; });
  return found == settings.destinations.end() ? nullptr : &*found;
}

}  // namespace show_outputs_controller

Show ShowOutputsController::currentShow() const {
  return environment.show ? environment.show() : Show{};
}

void ShowOutputsController::journal(JournalLevel level, const std::string& text) const {
  if (environment.journal)
    environment.journal(level, text);
  else
    ShowJournal::record(level, text);
}

std::shared_ptr<ProgramOutputTap> ShowOutputsController::programTap() const {
  return switcher ? switcher->programOutputTap() : nullptr;
}

std::shared_ptr<ProgramOutputTap> ShowOutputsController::cleanProgramTap() const {
  return switcher ? switcher->cleanProgramOutputTap() : nullptr;
}

std::int64_t ShowOutputsController::audioSampleRate(const Show& show) const {
  return show.audio.sampleRate.hertz;
}

bool ShowOutputsController::externalOutputsRunning() const {
  return externalProgramOutput->isRunning() || sdiOutput->isRunning();
}

std::string ShowOutputsController::questionKey(const std::string& suffix) const {
  return currentShow().id.string() + " " + suffix;
}

void ShowOutputsController::askToStop(const std::string& keySuffix,
                                      std::function<bool()> stillApplies,
                                      const ConfirmationQuestion& question,
                                      std::function<void()> action) const {
  const std::string key = questionKey(keySuffix);
  // Already on screen: that question answers for this request too.
  if (!OutputStopConfirmation::questionsUp().insert(key).second) return;
  if (!environment.askToStop) {
    OutputStopConfirmation::questionsUp().erase(key);
    return;
  }
  environment.askToStop(question, [key, stillApplies = std::move(stillApplies),
                                   action = std::move(action)](bool confirmed) {
    OutputStopConfirmation::questionsUp().erase(key);
    // A confirm for an output that stopped meanwhile does nothing, so it never starts one.
    if (confirmed && stillApplies && stillApplies() && action) action();
  });
}

void ShowOutputsController::requestStreamDestinationToggle(const Uuid& id, bool asksFirst) const {
  const Show show = currentShow();
  const StreamDestination* found = show_outputs_controller::destination(show.outputs.stream, id);
  if (!found) return;
  const bool isOn = !found->isEnabled;
  const ShowOutputsController self = *this;
  const auto apply = [self, id, isOn] {
    StreamOutputSettings settings = self.currentShow().outputs.stream;
    for (auto& each : settings.destinations)
      if (each.id == id) {
        each.isEnabled = isOn;
        if (self.environment.setStreamOutputSettings)
          self.environment.setStreamOutputSettings(settings);
        return;
      }
  };
  if (isOn || !streamOutput->isRunning() || !asksFirst) {
    apply();
    return;
  }
  const bool isTheLast = show.outputs.stream.enabledDestinations().size() == 1;
  askToStop(
      "destination " + id.string(),
      [self, id] {
        if (!self.streamOutput->isRunning()) return false;
        const Show now = self.currentShow();
        const StreamDestination* still =
            show_outputs_controller::destination(now.outputs.stream, id);
        return still && still->isEnabled;
      },
      ConfirmationQuestion::stopStreamDestination(found->name, isTheLast), apply);
}

void ShowOutputsController::requestStreamOutputToggle(bool asksFirst) const {
  const auto output = streamOutput;
  const auto busy = [output] { return output->isRunning() || output->isStarting(); };
  const ShowOutputsController self = *this;
  if (asksFirst && busy())
    askToStop("stream", busy, show_outputs_controller::stopStreamingQuestion(),
              [self] { self.toggleStreamOutput(); });
  else
    toggleStreamOutput();
}

void ShowOutputsController::requestRecordingOutputToggle(bool asksFirst) const {
  const auto output = recordingOutput;
  const auto busy = [output] { return output->isRunning() || output->isStarting(); };
  const ShowOutputsController self = *this;
  if (asksFirst && busy())
    askToStop("recording", busy, show_outputs_controller::stopRecordingQuestion(),
              [self] { self.toggleRecordingOutput(); });
  else
    toggleRecordingOutput();
}

void ShowOutputsController::requestInputRecordingToggle(bool asksFirst) const {
  const auto output = inputRecording;
  const auto busy = [output] { return output->isRunning() || output->isStarting(); };
  const ShowOutputsController self = *this;
  if (asksFirst && busy())
    askToStop("inputRecording", busy, show_outputs_controller::stopInputRecordingQuestion(),
              [self] { self.toggleInputRecording(); });
  else
    toggleInputRecording();
}

void ShowOutputsController::toggleStreamOutput() const {
  if (!streamOutput->isRunning() && streamOutput->isStarting()) {
    streamOutput->beginTeardown();
    return;
  }
  const Show show = currentShow();
  streamOutput->toggle(show.outputs.stream, show.video, static_cast<int>(audioSampleRate(show)),
                       programTap(), programAudioTap);
}

void ShowOutputsController::toggleRecordingOutput() const {
  if (!recordingOutput->isRunning() && recordingOutput->isStarting()) {
    recordingOutput->stop();
    return;
  }
  const Show show = currentShow();
  const RecordingOutputSettings& settings = show.outputs.recording;
  recordingOutput->toggle(
      settings, environment.showFolder ? environment.showFolder() : std::nullopt,
      environment.showName ? environment.showName() : show.name, show.video, audioSampleRate(show),
      settings.leavesOutOverlays.value_or(false) ? cleanProgramTap() : programTap(),
      programAudioTap);
}

void ShowOutputsController::toggleInputRecording() const {
  ShowInputRecordingOutput::Request request;
  request.show = currentShow();
  request.showFolder = environment.showFolder ? environment.showFolder() : std::nullopt;
  request.showName = environment.showName ? environment.showName() : request.show.name;
  request.videoTaps = inputRecordingVideoTaps;
  request.audioTaps = inputRecordingAudioTaps;
  inputRecording->toggle(request);
}

void ShowOutputsController::requestNDIOutputToggle(bool asksFirst) const {
  std::int64_t receivers = 0;
  for (const auto& source : ndiOutput->statistics().sources) receivers += source.connectionCount;
  const auto output = ndiOutput;
  const auto busy = [output] { return output->isRunning() || output->isStarting(); };
  const ShowOutputsController self = *this;
  const auto toggle = [self, busy] { self.startOrStopNDIOutput(!busy()); };
  // Nobody watching loses nothing, so that stop is not asked.
  if (asksFirst && busy() && receivers > 0)
    askToStop("ndi", busy,
              {"Stop sending NDI?", OutputStopConfirmation::ndiStopWarning(receivers), "Stop NDI",
               "Keep Sending"},
              toggle);
  else
    toggle();
}

void ShowOutputsController::startOrStopNDIOutput(bool start) const {
  rememberOutput(&ShowOutputSettings::isNDIOn, start);
  if (start || ndiOutput->isRunning()) {
    const Show show = currentShow();
    ndiOutput->toggle(
        show.outputs.ndi, environment.showName ? environment.showName() : show.name,
        environment.busNames ? environment.busNames() : std::map<AudioMix, std::string>{},
        show.video, audioSampleRate(show), programTap(), programAudioTap,
        environment.ndiMultiviewPicture);
  } else if (ndiOutput->isStarting()) {
    ndiOutput->stop();
  }
}

void ShowOutputsController::rememberOutput(OutputFlag flag, bool value) const {
  ShowOutputSettings settings = currentShow().outputs;
  if (settings.*flag == value) return;
  settings.*flag = value;
  if (environment.setOutputs) environment.setOutputs(settings);
  if (flag == &ShowOutputSettings::isExternalOn)
    journal(JournalLevel::info, value ? "External outputs on" : "External outputs off");
}

void ShowOutputsController::requestExternalOutputsToggle() const {
  const bool start = !externalOutputsRunning();
  startOrStopExternalOutputs(start);
  rememberExternalOutputs(start);
}

void ShowOutputsController::startOrStopExternalOutputs(bool start) const {
  const Show show = currentShow();
  if (start) {
    if (externalProgramOutput->usesAnyDisplay()) {
      const FrameRate& rate = show.video.frameRate;
      const double framesPerSecond =
          rate.denominator == 0
              ? 0.0
              : static_cast<double>(rate.numerator) / static_cast<double>(rate.denominator);
      externalProgramOutput->start(programTap(), framesPerSecond);
    }
  } else {
    externalProgramOutput->stop();
  }
  if (show.outputs.sdi.connectors.empty()) return;
  if (start)
    sdiOutput->start(show.outputs.sdi, show.video, audioSampleRate(show), programTap(),
                     programAudioTap);
  else
    sdiOutput->stop();
}

void ShowOutputsController::rememberExternalOutputs(bool started) const {
  if (!started) {
    rememberOutput(&ShowOutputSettings::isExternalOn, false);
  } else if (externalProgramOutput->isRunning() || !currentShow().outputs.sdi.connectors.empty()) {
    rememberOutput(&ShowOutputSettings::isExternalOn, true);
  } else {
    rememberOutput(&ShowOutputSettings::isExternalOn, false);
    journal(JournalLevel::notice,
            "External outputs: nothing started, no display or SDI output could open");
  }
}

void ShowOutputsController::restoreOutputsSavedOn() const {
  const ShowOutputSettings saved = currentShow().outputs;
  if (!saved.isExternalOn && !saved.isNDIOn) return;
  // After the current event, so that the show is fully up when they start.
  MainQueue::shared().async([self = *this, saved] {
    if (saved.isExternalOn && !self.externalOutputsRunning()) {
      self.journal(JournalLevel::info, "External outputs on again, as the Show was saved");
      self.startOrStopExternalOutputs(true);
    }
    if (saved.isNDIOn && !self.ndiOutput->isRunning() && !self.ndiOutput->isStarting()) {
      self.journal(JournalLevel::info, "NDI output on again, as the Show was saved");
      self.startOrStopNDIOutput(true);
    }
  });
}

void ShowOutputsController::forgetQuestionsOfClosingShow() const {
  const Uuid id = currentShow().id;
  const std::string prefix = id.string() + " ";
  auto& keys = OutputStopConfirmation::questionsUp();
  for (auto key = keys.begin(); key != keys.end();)
    key = key->starts_with(prefix) ? keys.erase(key) : std::next(key);
  if (StopTheShowQuestions::askingShowID() == id) {
    StopTheShowQuestions::isAsking() = false;
    StopTheShowQuestions::askingShowID().reset();
  }
}

}  // namespace vorlantic
