#pragma once

// One replay playout: clips played in order, overlapping by a fade on the playout's own
// clock, at a speed. The arithmetic here places each clip on that clock.

#include <vector>

#include "platform/uuid.h"
#include "sources/replay/replay_playback_clip.h"

namespace vorlantic {

struct ReplayPlaybackSequence {
  Uuid id;  // new for every playout
  std::vector<ReplayPlaybackClip> clips;
  double fadeSeconds = 0;  // seconds of the playout, not of the files
  double speed = 1;

  bool operator==(const ReplayPlaybackSequence&) const = default;

  // A clip plays for its file seconds divided by the speed.
  double playedSeconds(const ReplayPlaybackClip& clip) const;
  // When clip `index` starts, from the sequence's start; 0 for an index outside the list.
  // A clip no longer than the fade adds nothing, so the one after it starts with it.
  double startOffsetSeconds(std::ptrdiff_t index) const;
  // From the first clip's start to the last clip's end.
  double totalSeconds() const;
};

}  // namespace vorlantic
