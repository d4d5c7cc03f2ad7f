#pragma once

// The output actions of one open show, through which the operator, the menu and
// automation switch the show's outputs on and off. Stops that an operator might regret
// are asked first; starts never are. It remembers in the show whether NDI and the
// external outputs are on, switches them on again when such a show opens, and carries
// Stop the Show. Main thread only. A copy shares everything: it holds only the output
// controllers and the environment, so make one whenever needed.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "model/journal/journal_line.h"
#include "outputs/program/confirmation_question.h"
#include "outputs/program/operator_toast.h"
#include "outputs/program/show_output_protocols.h"
#include "outputs/program/stop_the_show.h"

namespace vorlantic {

class SwitcherController;

class ShowOutputsController {
 public:
  // What the show supplies; every closure is called on the main thread.
  struct Environment {
    std::function<Show()> show;
    std::function<std::string()> showName;
    std::function<std::optional<std::filesystem::path>()> showFolder;
    // Store as a change of the show document.
    std::function<void(const ShowOutputSettings&)> setOutputs;
    // Also applies the destinations to a running stream.
    std::function<void(const StreamOutputSettings&)> setStreamOutputSettings;
    std::function<std::map<AudioMix, std::string>()> busNames;
    ShowNDIOutput::MultiviewPictureMaker ndiMultiviewPicture;
    std::function<bool()> isPlenavoRunning;
    std::function<std::shared_ptr<ShowPlenavo>()> plenavo;
    std::chrono::nanoseconds plenavoEndLimit = std::chrono::seconds(5);
    // Calls answer exactly once: true for the confirm title.
    std::function<void(const ConfirmationQuestion&, std::function<void(bool)> answer)> askToStop;
    // Calls exactly one of the two.
    std::function<void(const ConfirmationQuestion&, std::function<void()> cancelled,
                       std::function<void()> confirmed)>
        askStopTheShow;
    std::function<void(const std::string& message, const std::string& detail,
                       std::function<void()> dismissed)>
        tellStopTheShow;
    std::function<void(const std::string&, OperatorToast::Tone)> showToast;
    std::function<void(JournalLevel, const std::string&)> journal;
  };

  std::shared_ptr<SwitcherController> switcher;
  std::shared_ptr<ShowStreamOutput> streamOutput;
  std::shared_ptr<ShowRecordingOutput> recordingOutput;
  std::shared_ptr<ShowInputRecordingOutput> inputRecording;
  std::shared_ptr<ShowNDIOutput> ndiOutput;
  std::shared_ptr<ShowExternalProgramOutput> externalProgramOutput;
  std::shared_ptr<ShowSDIOutput> sdiOutput;
  std::shared_ptr<ProgramAudioTap> programAudioTap;
  std::shared_ptr<InputRecordingVideoTaps> inputRecordingVideoTaps;
  std::shared_ptr<InputRecordingAudioTaps> inputRecordingAudioTaps;
  Environment environment;

  void requestStreamDestinationToggle(const Uuid& id, bool asksFirst) const;
  void requestStreamOutputToggle(bool asksFirst) const;
  void requestRecordingOutputToggle(bool asksFirst) const;
  void requestInputRecordingToggle(bool asksFirst) const;
  void requestNDIOutputToggle(bool asksFirst) const;
  void requestExternalOutputsToggle() const;
  // Defers by one turn of the main queue.
  void restoreOutputsSavedOn() const;
  // Always asks, twice.
  void requestStopTheShow() const;

  // A show that closes takes its questions with it: an answer that never comes would
  // otherwise keep its keys up, and Stop the Show asking, for the life of the program.
  void forgetQuestionsOfClosingShow() const;

  // The inner steps, used by Stop the Show and the automation verbs.
  using OutputFlag = bool ShowOutputSettings::*;
  void askToStop(const std::string& keySuffix, std::function<bool()> stillApplies,
                 const ConfirmationQuestion& question, std::function<void()> action) const;
  void toggleStreamOutput() const;
  void toggleRecordingOutput() const;
  void toggleInputRecording() const;
  void startOrStopNDIOutput(bool start) const;
  void rememberOutput(OutputFlag flag, bool value) const;
  void startOrStopExternalOutputs(bool start) const;
  void rememberExternalOutputs(bool started) const;

  StopTheShow::OnAir stopTheShowOnAir() const;
  void stopTheShow() const;
  void stopWhatIsOnAir(const StopTheShow::OnAir& confirming) const;
  void forgetNDINotOnAir() const;

 private:
  Show currentShow() const;
  void journal(JournalLevel level, const std::string& text) const;
  std::shared_ptr<ProgramOutputTap> programTap() const;
  std::shared_ptr<ProgramOutputTap> cleanProgramTap() const;
  std::int64_t audioSampleRate(const Show& show) const;
  bool externalOutputsRunning() const;
  std::string questionKey(const std::string& suffix) const;
};

}  // namespace vorlantic
