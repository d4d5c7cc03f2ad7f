#pragma once

// The running replay sequence. Not in this build: nothing ever plays.

#include "platform/observation.h"

namespace vorlantic {

class ReplaySequenceController {
 public:
  bool isPlaying() const { return isPlaying_.get(); }
  const Observable<bool>& isPlayingValue() const { return isPlaying_; }

 private:
  Observable<bool> isPlaying_{false};
};

}  // namespace vorlantic
