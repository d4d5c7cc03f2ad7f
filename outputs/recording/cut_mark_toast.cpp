#include "outputs/recording/cut_mark_toast.h"

#include <variant>

#include "outputs/recording/recording_cut_marks.h"

namespace vorlantic::CutMarkToast {

Toast toast(const RecordingOutputController::CutMarkOutcome& outcome) {
  using Controller = RecordingOutputController;
  if (const auto* added = std::get_if<Controller::Added>(&outcome))
    return {
        "Cut mark " + std::to_string(added->number) + " at " + CutMarkTime::format(added->seconds),
        OperatorToast::Tone::done};
  if (const auto* already = std::get_if<Controller::AlreadyMarked>(&outcome))
    return {"Cut mark " + std::to_string(already->number) + " is already here",
            OperatorToast::Tone::done};
  return {"No cut mark: Program is not recording", OperatorToast::Tone::refused};
}

}  // namespace vorlantic::CutMarkToast
