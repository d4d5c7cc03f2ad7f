#include "outputs/program/stop_the_show.h"

#include <memory>
#include <utility>

#include "outputs/program/show_outputs_controller.h"
#include "platform/main_queue.h"

namespace vorlantic {

namespace StopTheShow {

std::string whatStops(const OnAir& onAir) {
  std::vector<std::string> items;
  if (onAir.isStreaming) items.emplace_back("streaming");
  if (onAir.isRecording) items.emplace_back("the recording");
  if (onAir.isRecordingInputs) items.emplace_back("input recording");
  if (onAir.isSendingNDI)
    items.emplace_back(onAir.isSendingMultiviewOverNDI ? "NDI, the multiview over NDI with it"
                                                       : "NDI");
  if (onAir.isPlenavoRunning) items.emplace_back("Plenavo");
  if (items.empty()) return {};
  std::string text = items.front();
  for (std::size_t i = 1; i < items.size(); ++i)
    text += (i + 1 == items.size() ? " and " : ", ") + items[i];
  return text;
}

std::optional<ConfirmationQuestion> firstQuestion(const OnAir& onAir) {
  if (!onAir.isOnAir()) return std::nullopt;
  return ConfirmationQuestion{"Stop the show?",
                              "This stops " + whatStops(onAir) + ". External displays stay on.",
                              "Stop the Show", "Keep the Show Running"};
}

ConfirmationQuestion secondQuestion(bool isPlenavoRunning) {
  std::string detail = "Every recording is finished and closed, and every stream disconnects.";
  if (isPlenavoRunning)
    detail += " Plenavo is ended: its hours keep running, and it needs a new start.";
  detail += " This cannot be undone.";
  return {"Stop everything now?", detail, "Stop the Show", "Keep the Show Running"};
}

std::vector<Step> steps(const OnAir& onAir) {
  std::vector<Step> list;
  if (onAir.isPlenavoRunning) list.push_back(Step::endPlenavo);
  if (onAir.isStreaming) list.push_back(Step::stopStreaming);
  if (onAir.isSendingNDI) list.push_back(Step::stopNDI);
  if (onAir.isRecording) list.push_back(Step::stopRecording);
  if (onAir.isRecordingInputs) list.push_back(Step::stopInputRecording);
  return list;
}

}  // namespace StopTheShow

namespace StopTheShowQuestions {

bool& isAsking() {
  static bool asking = false;
  return asking;
}

std::optional<Uuid>& askingShowID() {
  static std::optional<Uuid> id;
  return id;
}

}  // namespace StopTheShowQuestions

namespace stop_the_show {

void beginAsking(const Uuid& show) {
  StopTheShowQuestions::isAsking() = true;
  StopTheShowQuestions::askingShowID() = show;
}

// A show that closed meanwhile has already let go; its late answer frees nothing.
void endAsking(const Uuid& show) {
  if (StopTheShowQuestions::askingShowID() != show) return;
  StopTheShowQuestions::isAsking() = false;
  StopTheShowQuestions::askingShowID().reset();
}

}  // namespace stop_the_show

StopTheShow::OnAir ShowOutputsController::stopTheShowOnAir() const {
  StopTheShow::OnAir onAir;
  onAir.isStreaming = streamOutput->isRunning() || streamOutput->isStarting();
  onAir.isRecording = recordingOutput->isRunning() || recordingOutput->isStarting();
  onAir.isRecordingInputs = inputRecording->isRunning() || inputRecording->isStarting();
  onAir.isSendingNDI = ndiOutput->isRunning() || ndiOutput->isStarting();
  onAir.isSendingMultiviewOverNDI = ndiOutput->isSendingMultiview();
  onAir.isPlenavoRunning = environment.isPlenavoRunning && environment.isPlenavoRunning();
  return onAir;
}

void ShowOutputsController::requestStopTheShow() const {
  if (StopTheShowQuestions::isAsking()) return;
  const StopTheShow::OnAir onAir = stopTheShowOnAir();
  const std::optional<ConfirmationQuestion> first = StopTheShow::firstQuestion(onAir);
  const Uuid show = currentShow().id;
  if (!first) {
    journal(JournalLevel::notice, "Stop the show asked for: nothing was on air");
    forgetNDINotOnAir();
    stop_the_show::beginAsking(show);
    const auto dismissed = [show] { stop_the_show::endAsking(show); };
    if (environment.tellStopTheShow)
      environment.tellStopTheShow(
          "Nothing is on air",
          "Nothing is streaming, recording or sending NDI, and Plenavo is not running.", dismissed);
    else
      dismissed();
    return;
  }
  journal(JournalLevel::notice,
          "Stop the show asked for, with " + StopTheShow::whatStops(onAir) + " on air");
  stop_the_show::beginAsking(show);
  const ShowOutputsController self = *this;
  const auto cancelled = [self, show] {
    stop_the_show::endAsking(show);
    self.journal(JournalLevel::notice, "Stop the show cancelled: the show keeps running");
  };
  if (!environment.askStopTheShow) {
    cancelled();
    return;
  }
  const bool withPlenavo = onAir.isPlenavoRunning;
  environment.askStopTheShow(*first, cancelled, [self, cancelled, withPlenavo] {
    // After the first question has closed.
    MainQueue::shared().async([self, cancelled, withPlenavo] {
      self.environment.askStopTheShow(StopTheShow::secondQuestion(withPlenavo), cancelled,
                                      [self] { self.stopTheShow(); });
    });
  });
}

void ShowOutputsController::stopTheShow() const {
  const StopTheShow::OnAir onAir = stopTheShowOnAir();
  const std::vector<StopTheShow::Step> steps = StopTheShow::steps(onAir);
  if (steps.empty() || steps.front() != StopTheShow::Step::endPlenavo) {
    stopWhatIsOnAir(onAir);
    return;
  }
  const ShowOutputsController self = *this;
  const auto rest = std::make_shared<StopTheRest>([self, onAir] { self.stopWhatIsOnAir(onAir); });
  const std::shared_ptr<ShowPlenavo> plenavo =
      environment.plenavo ? environment.plenavo() : nullptr;
  // Whichever comes first, the end's answer or the limit, stops the rest.
  MainQueue::shared().after(environment.plenavoEndLimit, [self, rest] {
    if (rest->hasRun()) return;
    self.journal(JournalLevel::notice,
                 "Stop the show: Plenavo has not answered yet, so the rest stop now");
    rest->run();
  });
  const auto ended = [self, plenavo, rest] {
    if (plenavo && plenavo->isRunning())
      self.journal(JournalLevel::error,
                   "Stop the show: Plenavo could not be ended. End it in Tools ▸ Plenavo…");
    rest->run();
  };
  if (plenavo)
    plenavo->endOnceFree(ended);
  else
    ended();
}

void ShowOutputsController::stopWhatIsOnAir(const StopTheShow::OnAir& confirming) const {
  forgetNDINotOnAir();
  // What stopped on its own meanwhile is not stopped again.
  for (const StopTheShow::Step step : StopTheShow::steps(stopTheShowOnAir())) {
    switch (step) {
      case StopTheShow::Step::endPlenavo:
        break;
      case StopTheShow::Step::stopStreaming:
        streamOutput->beginTeardown();
        break;
      case StopTheShow::Step::stopNDI:
        rememberOutput(&ShowOutputSettings::isNDIOn, false);
        ndiOutput->stop();
        break;
      case StopTheShow::Step::stopRecording:
        recordingOutput->stop();
        break;
      case StopTheShow::Step::stopInputRecording:
        inputRecording->stop();
        break;
    }
  }
  stop_the_show::endAsking(currentShow().id);
  journal(JournalLevel::notice,
          confirming.isOnAir() ? "Stop the show confirmed: stopped " +
                                     StopTheShow::whatStops(confirming) + "; External stays on"
                               : std::string("Stop the show confirmed: nothing was left on air"));
}

void ShowOutputsController::forgetNDINotOnAir() const {
  if (!currentShow().outputs.isNDIOn || ndiOutput->isRunning() || ndiOutput->isStarting()) return;
  rememberOutput(&ShowOutputSettings::isNDIOn, false);
  journal(JournalLevel::notice, "Stop the show: NDI will not come back at the next opening");
}

}  // namespace vorlantic
