#pragma once

// The timing helpers the parts of the media session share.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "sources/media/operator_media_source_session.h"

namespace vorlantic::operator_media_source_session {

// When a sample of a run falls due on the host clock; none for one to drop.
inline std::optional<std::uint64_t> dueUptime(const MediaPlaybackRun& run, double t) {
  if (!std::isfinite(t)) return std::nullopt;
  const double offset = std::max(0.0, t - run.startTime);
  if (offset > OperatorMediaSourceSession::maximumSampleOffsetSeconds) return std::nullopt;
  return run.startedUptime + static_cast<std::uint64_t>(offset * 1e9);
}

// Where in the file a run is at an uptime: its start until it begins.
inline double positionAt(const MediaPlaybackRun& run, std::uint64_t uptime) {
  return run.startTime +
         (uptime > run.startedUptime ? static_cast<double>(uptime - run.startedUptime) / 1e9 : 0);
}

// The frames of one piece of sound at a rate; none for a rate that is unusable.
inline std::int64_t soundPieceFrames(double rate) {
  if (!(rate > 0)) return 0;
  return std::max<std::int64_t>(
      1, std::llround(
             rate * static_cast<double>(OperatorMediaSourceSession::soundPieceNanoseconds) / 1e9));
}

// How long before its due time a picture of a fade is mixed: half its duration, at most
// 20 ms, so that the mix is ready when it falls due and what it shows of the other side
// is at most that much older.
inline std::uint64_t mixAheadNanoseconds(std::int64_t pictureDurationNanoseconds) {
  constexpr std::int64_t most = 20'000'000;
  return static_cast<std::uint64_t>(
      std::clamp<std::int64_t>(pictureDurationNanoseconds / 2, 0, most));
}
}  // namespace vorlantic::operator_media_source_session
