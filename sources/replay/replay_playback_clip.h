#pragma once

// One stretch of one clip movie as the replay input plays it.

#include <filesystem>
#include <string>

#include "platform/uuid.h"

namespace vorlantic {

struct ReplayPlaybackClip {
  Uuid id;
  std::filesystem::path url;
  double startSeconds = 0;     // the in point, in the file's own seconds
  double durationSeconds = 0;  // how long to play from it, in file seconds
  std::string label;
  double fileDurationSeconds = 0;

  bool operator==(const ReplayPlaybackClip&) const = default;
};

}  // namespace vorlantic
