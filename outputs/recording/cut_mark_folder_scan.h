#pragma once

// The Program recordings of one folder for the cut-marks window: every QuickTime movie
// with the marks and trim of its sidecar (or none), newest first. Blocks while it reads
// the folder; run it off the main thread. Never fails: what cannot be read is left out.

#include <chrono>
#include <filesystem>
#include <vector>

#include "outputs/recording/recording_cut_marks.h"

namespace vorlantic {

struct MarkedRecording {
  std::filesystem::path recordingURL;
  RecordingCutMarks marks;
  // Birth time, else modification time, else the earliest representable date.
  std::chrono::system_clock::time_point createdAt;

  bool operator==(const MarkedRecording&) const = default;
};

struct CutMarkFolderScan {
  static std::vector<MarkedRecording> recordings(const std::filesystem::path& folder);
};

}  // namespace vorlantic
