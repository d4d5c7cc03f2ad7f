#pragma once

// The toast that answers a cut-mark request.

#include <string>

#include "outputs/program/operator_toast.h"
#include "outputs/recording/recording_output_controller.h"

namespace vorlantic {

namespace CutMarkToast {

struct Toast {
  std::string text;
  OperatorToast::Tone tone = OperatorToast::Tone::done;
  bool operator==(const Toast&) const = default;
};

Toast toast(const RecordingOutputController::CutMarkOutcome& outcome);

}  // namespace CutMarkToast
}  // namespace vorlantic
