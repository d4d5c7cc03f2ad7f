#pragma once

// Where a source's sound blocks go on the show timeline. Blocks are laid end to end from
// an anchor so that the sound stays continuous while their stamps jitter; the run starts
// afresh when the stamps and the run part by more than a tolerance (or the run is more
// than 2 s ahead), and frames are skipped when the run stays ahead of the stamps for a
// second of source frames, or runs past what the mix timeline holds. A plain value: its
// source keeps it under its own audio presentation lock. Nothing here allocates.

#include <cstdint>
#include <optional>

#include "platform/media_host_clock.h"

namespace vorlantic {

struct SourceAudioPresentationScheduler {
  struct Placement {
    // Absent: drop the block.
    std::optional<MediaTimestamp> presentationTime;
    // How far the run was from the stamps when it re-anchored or began to skip,
    // positive when the run was ahead.
    std::int64_t slipNanoseconds = 0;
    // False for the block that re-anchored the run or began a skip.
    bool isContinuous = true;

    bool operator==(const Placement&) const = default;
  };

  // Kept for a caller that places blocks by their duration; the operations below never
  // touch it.
  std::optional<MediaTimestamp> nextPresentationTime;
  std::optional<std::int64_t> anchorFramePosition;
  std::int64_t accumulatedFrames = 0;
  std::optional<std::int64_t> aheadSinceSourceFrame;
  std::optional<std::int64_t> leastAheadFrames;
  std::int64_t skipRemainingFrames = 0;

  // Places a live block stamped blockTimestamp, of frameCount frames at sampleRate.
  Placement placement(std::int64_t frameCount, std::int64_t sampleRate,
                      MediaTimestamp blockTimestamp, std::int64_t toleranceNanoseconds,
                      std::int64_t aheadLimitNanoseconds) noexcept;

  // For media files and replay: lays every block end to end from the first anchor,
  // ignoring later stamps.
  MediaTimestamp presentationTime(std::int64_t frameCount, std::int64_t sampleRate,
                                  MediaTimestamp anchoredAt) noexcept;

  // Back to the state of a new source: unanchored, not watching, not skipping.
  void restart() noexcept { *this = SourceAudioPresentationScheduler{}; }

  bool operator==(const SourceAudioPresentationScheduler&) const = default;
};

}  // namespace vorlantic
