#pragma once

// The model behind the cut-marks window, on the main queue: which folder of Program
// recordings is shown, the recordings found there with their marks and lengths, the
// marks of the recording that is running, the selection the review player follows, and
// one export of a recording's pieces at a time. Every change to a finished recording's
// marks or trim is saved at once beside it and written into the show journal.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "outputs/recording/cut_mark_folder_scan.h"
#include "outputs/recording/recording_cut_marks.h"
#include "platform/observation.h"

namespace vorlantic {

class LiveOutputRegistry;
class RecordingOutputController;
class UserDefaults;

// The review player of the cut-marks window.
class RecordingPlayer {
 public:
  virtual ~RecordingPlayer() = default;
  // None empties the player; the movie already open changes nothing.
  virtual void open(const std::optional<std::filesystem::path>& movie) = 0;
};

// Without a window: keeps the movie opened and mutes itself when an output goes on air.
class HeadlessRecordingPlayer final : public RecordingPlayer {
 public:
  explicit HeadlessRecordingPlayer(std::shared_ptr<LiveOutputRegistry> liveOutputs);
  void open(const std::optional<std::filesystem::path>& movie) override;

  const std::optional<std::filesystem::path>& movie() const { return movie_; }
  bool isMuted() const { return *muted_; }
  double position() const { return position_; }
  std::int64_t openCount() const { return openCount_; }

 private:
  std::shared_ptr<LiveOutputRegistry> liveOutputs_;
  std::optional<std::filesystem::path> movie_;
  std::shared_ptr<bool> muted_ = std::make_shared<bool>(false);
  double position_ = 0;
  std::int64_t openCount_ = 0;
  Subscription wentOnAir_;
};

struct CutMarkRow {
  struct Piece {
    CutPiece piece;
    bool operator==(const Piece&) const = default;
  };
  struct Mark {
    std::int64_t number = 0;
    CutMark mark;
    bool operator==(const Mark&) const = default;
  };
  std::variant<Piece, Mark> value;

  // "piece-3", "mark-" + the upper-case UUID.
  std::string id() const;
  bool operator==(const CutMarkRow&) const = default;
};

class CutMarksModel : public std::enable_shared_from_this<CutMarksModel> {
 public:
  struct Entry {
    std::filesystem::path recordingURL;
    RecordingCutMarks marks;
    bool isRecording = false;
    std::string id() const { return recordingURL.string(); }
    bool operator==(const Entry&) const = default;
  };
  enum class TrimEdge { start, end };

  struct ExportStatus {
    struct Finished {
      std::filesystem::path folder;
      std::int64_t count = 0;
      bool operator==(const Finished&) const = default;
    };
    struct Failed {
      std::string text;
      bool operator==(const Failed&) const = default;
    };
    struct Cancelled {
      bool operator==(const Cancelled&) const = default;
    };
    using Outcome = std::variant<Finished, Failed, Cancelled>;

    std::string recordingPath;
    std::string recordingName;
    std::int64_t piece = 1;
    std::int64_t count = 0;
    double fraction = 0;
    std::optional<Outcome> outcome;
    bool operator==(const ExportStatus&) const = default;
  };

  static constexpr const char* folderKey = "cutMarksFolder";
  static constexpr const char* exportFolderKey = "cutMarksExportFolder";

  // Made by make(): its tasks hold it weakly. Without a player it makes a headless one
  // over the shared live-output registry.
  static std::shared_ptr<CutMarksModel> make(std::shared_ptr<RecordingOutputController> recording,
                                             UserDefaults& defaults,
                                             std::shared_ptr<RecordingPlayer> player = nullptr);
  ~CutMarksModel();

  void open(const std::filesystem::path& defaultFolder);
  void choose(const std::filesystem::path& folder);
  void refresh();

  std::vector<Entry> entries() const;
  std::optional<double> duration(const Entry& entry) const;
  void playerFollowsSelection();

  std::optional<RecordingCutMarks::Addition> addMark(const Entry& entry, double atSeconds);
  void move(const Uuid& mark, const Entry& entry, double toSeconds);
  void remove(const Uuid& mark, const Entry& entry);
  void setTrim(TrimEdge edge, const Entry& entry, std::optional<double> toSeconds);
  void clearTrim(const Entry& entry);

  std::filesystem::path exportFolderSuggestion(const Entry& entry) const;
  std::optional<std::string> exportRefusal(const Entry& entry) const;
  void export_(const Entry& entry, const std::filesystem::path& folder);
  // The window's cancel button: cancels the running export.
  void cancelExport();
  bool isExporting() const { return exportCancel_ != nullptr; }
  // The window dismisses an ended status.
  void dismissExport();

  const std::optional<std::filesystem::path>& folder() const { return folder_; }
  const std::vector<MarkedRecording>& recordings() const { return recordings_; }
  const std::map<std::string, double>& durations() const { return durations_; }
  bool isScanning() const { return isScanning_.get(); }
  std::optional<ExportStatus> exportStatus() const { return export_status_.get(); }
  std::optional<std::string> selection;

  const Observable<bool>& isScanningValue() const { return isScanning_; }
  const Observable<std::optional<ExportStatus>>& exportValue() const { return export_status_; }
  // Announced whenever a length has been read, or found unreadable.
  const Subject<std::string>& lengthRead() const { return lengthRead_; }

 private:
  CutMarksModel(std::shared_ptr<RecordingOutputController> recording, UserDefaults& defaults,
                std::shared_ptr<RecordingPlayer> player);
  void subscribeLiveEnding();
  void loadLengths();
  MarkedRecording* find(const Entry& entry);
  void save(MarkedRecording& recording, const std::string& journalText);
  void applyProgress(std::int64_t piece, std::int64_t of, double fraction);
  void exportEnded(std::optional<std::vector<std::filesystem::path>> written,
                   std::shared_ptr<const std::exception_ptr> failure, bool cancelled,
                   std::string fileName, std::filesystem::path folder);
  std::optional<std::filesystem::path> livePath() const;

  std::shared_ptr<RecordingOutputController> recordingOutput_;
  UserDefaults& defaults_;
  std::shared_ptr<RecordingPlayer> player_;
  std::optional<std::filesystem::path> folder_;
  std::vector<MarkedRecording> recordings_;
  std::map<std::string, double> durations_;
  std::set<std::string> lengthsAsked_;
  Observable<bool> isScanning_{false};
  Observable<std::optional<ExportStatus>> export_status_;
  Subject<std::string> lengthRead_;
  std::shared_ptr<std::atomic<bool>> exportCancel_;
  std::int64_t scanGeneration_ = 0;
  std::optional<std::filesystem::path> lastLiveURL_;
  bool hasSeenLiveValue_ = false;
  Subscription liveEnding_;
};

}  // namespace vorlantic
