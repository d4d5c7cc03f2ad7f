#pragma once

// Which replay sequence runs and how: shared by the show's replay controller and the
// operator views. Main queue only; every field announces its changes.

#include <optional>

#include "platform/observation.h"
#include "platform/uuid.h"

namespace vorlantic {

class ReplaySequenceController {
 public:
  std::optional<Uuid> runningSequenceID() const { return runningSequenceID_.get(); }
  bool isPlayingAsOverlay() const { return isPlayingAsOverlay_.get(); }
  bool endedHoldingLastFrame() const { return endedHoldingLastFrame_.get(); }
  bool isPlaying() const { return isPlaying_.get(); }

  const Observable<std::optional<Uuid>>& runningSequenceIDValue() const {
    return runningSequenceID_;
  }
  const Observable<bool>& isPlayingAsOverlayValue() const { return isPlayingAsOverlay_; }
  const Observable<bool>& endedHoldingLastFrameValue() const { return endedHoldingLastFrame_; }
  // Follows runningSequenceID: true exactly while one is set.
  const Observable<bool>& isPlayingValue() const { return isPlaying_; }

  void setRunningSequenceID(std::optional<Uuid> id);
  void setIsPlayingAsOverlay(bool value) { isPlayingAsOverlay_.set(value); }
  void setEndedHoldingLastFrame(bool value) { endedHoldingLastFrame_.set(value); }

  // Before a sequence is handed to the replay input: its id, how it plays, and no
  // last frame held any more, as three changes in that order.
  void willPlay(const Uuid& sequenceID, bool asOverlay);

 private:
  Observable<std::optional<Uuid>> runningSequenceID_{std::nullopt};
  Observable<bool> isPlayingAsOverlay_{false};
  Observable<bool> endedHoldingLastFrame_{false};
  Observable<bool> isPlaying_{false};
};

}  // namespace vorlantic
