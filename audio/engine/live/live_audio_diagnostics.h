#pragma once

#include <string>
#include <vector>

#include "platform/observation.h"

namespace vorlantic {

// The texts of the audio diagnostics views; one per output controller.
class LiveAudioDiagnostics {
 public:
  Observable<std::string> deviceText{"—"};
  Observable<std::string> hardwareBufferText{"—"};
  Observable<std::string> droppedAudioText{"—"};
  Observable<std::vector<std::string>> deviceLines;
};

}  // namespace vorlantic
