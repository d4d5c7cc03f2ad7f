#include "sources/replay/replay_playback_sequence.h"

#include <cmath>

namespace vorlantic {

double ReplayPlaybackSequence::playedSeconds(const ReplayPlaybackClip& clip) const {
  return clip.durationSeconds / speed;
}

double ReplayPlaybackSequence::startOffsetSeconds(std::ptrdiff_t index) const {
  if (index < 1 || index >= static_cast<std::ptrdiff_t>(clips.size())) return 0;
  double offset = 0;
  for (std::ptrdiff_t k = 0; k < index; ++k) {
    const double term = playedSeconds(clips[static_cast<std::size_t>(k)]) - fadeSeconds;
    // A negative or undefined term (a zero speed, an infinite clip) counts as nothing.
    if (term > 0) offset += term;
  }
  return offset;
}

double ReplayPlaybackSequence::totalSeconds() const {
  if (clips.empty()) return 0;
  const auto last = static_cast<std::ptrdiff_t>(clips.size()) - 1;
  return startOffsetSeconds(last) + playedSeconds(clips.back());
}

}  // namespace vorlantic
