#pragma once

// The writer that keeps each recording's cut marks in its sidecar file off the main
// thread, the marks of the Program recording that is running (published to the
// cut-marks window), and the journal texts of mark changes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "outputs/recording/recording_cut_marks.h"
#include "platform/observation.h"

namespace vorlantic {

class SerialQueue;

// Main thread.
class LiveCutMarkStore {
 public:
  struct Live {
    std::filesystem::path recordingURL;
    RecordingCutMarks marks;
    bool operator==(const Live&) const = default;
  };

  // Present exactly while a Program recording runs.
  Observable<std::optional<Live>> live;

  // Sets `live` unless nothing would change, so observers hear only of changes.
  void publish(std::optional<Live> value);
};

class CutMarkSidecarWriter {
 public:
  CutMarkSidecarWriter();
  ~CutMarkSidecarWriter();  // runs what was queued
  CutMarkSidecarWriter(const CutMarkSidecarWriter&) = delete;
  CutMarkSidecarWriter& operator=(const CutMarkSidecarWriter&) = delete;

  // Any thread; return at once. Jobs run one at a time in the order given.
  void write(const RecordingCutMarks& marks, const std::filesystem::path& besideRecording);
  void removeIfRecordingIsMissing(const std::filesystem::path& recording);

  SerialQueue& queue() { return *queue_; }

 private:
  std::unique_ptr<SerialQueue> queue_;
};

struct CutMarkJournalEntry {
  static std::string added(std::int64_t number, double seconds,
                           const std::string& recordingFileName);
  static std::string moved(std::int64_t number, double seconds,
                           const std::string& recordingFileName);
  static std::string removed(std::int64_t number, const std::string& recordingFileName);
  static std::string trimmed(std::optional<double> start, std::optional<double> end,
                             const std::string& recordingFileName);
};

}  // namespace vorlantic
