#include "sources/replay/replay_sequence_controller.h"

namespace vorlantic {

void ReplaySequenceController::setRunningSequenceID(std::optional<Uuid> id) {
  const bool playing = id.has_value();
  runningSequenceID_.set(std::move(id));
  if (isPlaying_.get() != playing) isPlaying_.set(playing);
}

void ReplaySequenceController::willPlay(const Uuid& sequenceID, bool asOverlay) {
  setRunningSequenceID(sequenceID);
  setIsPlayingAsOverlay(asOverlay);
  setEndedHoldingLastFrame(false);
}

}  // namespace vorlantic
