#pragma once

// Program, Preview or the multiview full screen on other displays. Not in this build:
// no display is ever driven.

#include "platform/observation.h"

namespace vorlantic {

class ExternalProgramOutputController {
 public:
  bool isRunning() const { return isRunning_.get(); }
  const Observable<bool>& isRunningValue() const { return isRunning_; }
  void stop() {}

 private:
  Observable<bool> isRunning_{false};
};

}  // namespace vorlantic
