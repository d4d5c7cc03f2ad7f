#pragma once

// The pure parts of Stop the Show: what is on air, its wording, the first question and
// the order of the steps.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "outputs/program/confirmation_question.h"
#include "platform/uuid.h"

namespace vorlantic {

namespace StopTheShow {

struct OnAir {
  bool isStreaming = false;
  bool isRecording = false;
  bool isRecordingInputs = false;
  bool isSendingNDI = false;
  bool isSendingMultiviewOverNDI = false;
  bool isPlenavoRunning = false;

  // The multiview flag alone changes only the wording.
  bool isOnAir() const {
    return isStreaming || isRecording || isRecordingInputs || isSendingNDI || isPlenavoRunning;
  }
  bool operator==(const OnAir&) const = default;
};

enum class Step { endPlenavo, stopStreaming, stopNDI, stopRecording, stopInputRecording };

std::string whatStops(const OnAir& onAir);
// None when nothing is on air.
std::optional<ConfirmationQuestion> firstQuestion(const OnAir& onAir);
ConfirmationQuestion secondQuestion(bool isPlenavoRunning);
std::vector<Step> steps(const OnAir& onAir);

}  // namespace StopTheShow

// Shared by every open show, main thread only: true from the first question (or the
// message that nothing is on air) until the operator cancels, dismisses it, or the rest
// have been stopped.
namespace StopTheShowQuestions {
bool& isAsking();
// The show whose question or stop holds isAsking, so that a closing show can let go.
std::optional<Uuid>& askingShowID();
}  // namespace StopTheShowQuestions

// Shared by the two waits of one stop, so that the rest stop exactly once.
class StopTheRest {
 public:
  explicit StopTheRest(std::function<void()> action) : action_(std::move(action)) {}
  bool hasRun() const { return hasRun_; }
  void run() {
    if (hasRun_) return;
    hasRun_ = true;
    if (action_) action_();
  }

 private:
  bool hasRun_ = false;
  std::function<void()> action_;
};

}  // namespace vorlantic
