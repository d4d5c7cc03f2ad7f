#include "outputs/recording/cut_marks_model.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/journal/show_journal.h"
#include "sources/media/ffmpeg_log.h"
#include "outputs/program/live_output_registry.h"
#include "outputs/recording/cut_mark_sidecar_writer.h"
#include "outputs/recording/cut_piece_exporter.h"
#include "outputs/recording/recording_output_controller.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"
#include "platform/user_defaults.h"

namespace vorlantic {

namespace cut_marks_model {

namespace fs = std::filesystem;

constexpr double unbounded = std::numeric_limits<double>::infinity();

SerialQueue& scanQueue() {
  static SerialQueue* queue = new SerialQueue("fi.quolbaxen.Vorlantic.cut-marks-scan");
  return *queue;
}
SerialQueue& lengthQueue() {
  static SerialQueue* queue = new SerialQueue("fi.quolbaxen.Vorlantic.cut-marks-lengths");
  return *queue;
}
SerialQueue& exportQueue() {
  static SerialQueue* queue = new SerialQueue("fi.quolbaxen.Vorlantic.cut-piece-export");
  return *queue;
}

// The movie's length as its streams give it; none when it cannot be read.
std::optional<double> movieLength(const fs::path& movie) {
  installFFmpegLogRouting();
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, movie.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  std::optional<double> length;
  if (avformat_find_stream_info(context, nullptr) >= 0 && context->duration != AV_NOPTS_VALUE &&
      context->duration >= 0)
    length = static_cast<double>(context->duration) / AV_TIME_BASE;
  avformat_close_input(&context);
  if (length && !std::isfinite(*length)) length.reset();
  return length;
}

std::string standardized(const fs::path& path) { return path.lexically_normal().string(); }

void journal(JournalLevel level, std::string text) { ShowJournal::record(level, std::move(text)); }

}  // namespace cut_marks_model

namespace cmm = cut_marks_model;
// Also below the helpers: whichever files share its batch.
namespace fs = std::filesystem;

HeadlessRecordingPlayer::HeadlessRecordingPlayer(std::shared_ptr<LiveOutputRegistry> liveOutputs)
    : liveOutputs_(std::move(liveOutputs)) {
  wentOnAir_ = wentOnAirNotification().subscribe(
      MainQueue::shared(), [muted = muted_](const LiveOutputRegistry* const&) { *muted = true; });
}

void HeadlessRecordingPlayer::open(const std::optional<std::filesystem::path>& movie) {
  if (movie == movie_) return;
  movie_ = movie;
  position_ = 0;
  ++openCount_;
  *muted_ = liveOutputs_ && liveOutputs_->isOnAir();
}

std::string CutMarkRow::id() const {
  if (const auto* piece = std::get_if<Piece>(&value))
    return "piece-" + std::to_string(piece->piece.number);
  return "mark-" + std::get<Mark>(value).mark.id.string();
}

std::shared_ptr<CutMarksModel> CutMarksModel::make(
    std::shared_ptr<RecordingOutputController> recording, UserDefaults& defaults,
    std::shared_ptr<RecordingPlayer> player) {
  std::shared_ptr<CutMarksModel> model(
      new CutMarksModel(std::move(recording), defaults, std::move(player)));
  model->subscribeLiveEnding();
  return model;
}

CutMarksModel::CutMarksModel(std::shared_ptr<RecordingOutputController> recording,
                             UserDefaults& defaults, std::shared_ptr<RecordingPlayer> player)
    : recordingOutput_(std::move(recording)), defaults_(defaults), player_(std::move(player)) {
  if (!player_) player_ = std::make_shared<HeadlessRecordingPlayer>(LiveOutputRegistry::shared());
}

CutMarksModel::~CutMarksModel() {
  if (exportCancel_) exportCancel_->store(true);
}

void CutMarksModel::subscribeLiveEnding() {
  if (!recordingOutput_) return;
  std::weak_ptr<CutMarksModel> weak = weak_from_this();
  liveEnding_ = recordingOutput_->liveCutMarks().live.subscribe(
      MainQueue::shared(), [weak](const std::optional<LiveCutMarkStore::Live>& live) {
        const auto self = weak.lock();
        if (!self) return;
        std::optional<fs::path> url;
        if (live) url = live->recordingURL;
        const bool first = !self->hasSeenLiveValue_;
        self->hasSeenLiveValue_ = true;
        if (first || url == self->lastLiveURL_) {
          self->lastLiveURL_ = url;
          return;
        }
        self->lastLiveURL_ = url;
        if (!url) self->refresh();
      });
}

std::optional<std::filesystem::path> CutMarksModel::livePath() const {
  if (!recordingOutput_) return std::nullopt;
  const std::optional<LiveCutMarkStore::Live> live = recordingOutput_->liveCutMarks().live.get();
  if (!live) return std::nullopt;
  return live->recordingURL;
}

void CutMarksModel::open(const std::filesystem::path& defaultFolder) {
  if (!folder_) {
    const std::optional<std::string> stored = defaults_.stringValue(folderKey);
    folder_ = stored && !stored->empty() ? fs::path(*stored) : defaultFolder;
  }
  refresh();
}

void CutMarksModel::choose(const std::filesystem::path& folder) {
  folder_ = folder;
  try {
    defaults_.setString(folderKey, folder.string());
  } catch (const Error&) {
    // Kept in memory; the next write carries it.
  }
  selection.reset();
  recordings_.clear();
  refresh();
}

void CutMarksModel::refresh() {
  if (!folder_) return;
  const std::int64_t generation = ++scanGeneration_;
  isScanning_.set(true);
  cmm::scanQueue().async([weak = weak_from_this(), folder = *folder_, generation] {
    std::vector<MarkedRecording> found = CutMarkFolderScan::recordings(folder);
    MainQueue::shared().async([weak, generation, found = std::move(found)]() mutable {
      const auto self = weak.lock();
      if (!self || self->scanGeneration_ != generation) return;
      self->recordings_ = std::move(found);
      self->isScanning_.set(false);
      self->loadLengths();
    });
  });
}

void CutMarksModel::loadLengths() {
  for (const MarkedRecording& recording : recordings_) {
    const std::string path = recording.recordingURL.string();
    if (durations_.contains(path) || lengthsAsked_.contains(path)) continue;
    lengthsAsked_.insert(path);
    cmm::lengthQueue().async([weak = weak_from_this(), url = recording.recordingURL, path] {
      const std::optional<double> length = cmm::movieLength(url);
      MainQueue::shared().async([weak, path, length] {
        const auto self = weak.lock();
        if (!self) return;
        self->lengthsAsked_.erase(path);
        if (length) self->durations_[path] = *length;
        self->lengthRead_.send(path);
      });
    });
  }
}

std::vector<CutMarksModel::Entry> CutMarksModel::entries() const {
  std::vector<Entry> list;
  std::optional<std::string> live;
  if (recordingOutput_) {
    if (const auto value = recordingOutput_->liveCutMarks().live.get()) {
      list.push_back({value->recordingURL, value->marks, true});
      live = cmm::standardized(value->recordingURL);
    }
  }
  for (const MarkedRecording& recording : recordings_) {
    if (live && cmm::standardized(recording.recordingURL) == *live) continue;
    list.push_back({recording.recordingURL, recording.marks, false});
  }
  return list;
}

std::optional<double> CutMarksModel::duration(const Entry& entry) const {
  if (entry.isRecording) return std::nullopt;
  const auto found = durations_.find(entry.recordingURL.string());
  if (found == durations_.end()) return std::nullopt;
  return found->second;
}

void CutMarksModel::playerFollowsSelection() {
  std::optional<fs::path> movie;
  if (selection)
    for (const Entry& entry : entries())
      if (entry.id() == *selection && !entry.isRecording) movie = entry.recordingURL;
  player_->open(movie);
}

MarkedRecording* CutMarksModel::find(const Entry& entry) {
  for (MarkedRecording& recording : recordings_)
    if (recording.recordingURL == entry.recordingURL) return &recording;
  return nullptr;
}

void CutMarksModel::save(MarkedRecording& recording, const std::string& journalText) {
  if (recordingOutput_)
    recordingOutput_->cutMarkWriter().write(recording.marks, recording.recordingURL);
  cmm::journal(JournalLevel::notice, journalText);
}

std::optional<RecordingCutMarks::Addition> CutMarksModel::addMark(const Entry& entry,
                                                                  double atSeconds) {
  if (entry.isRecording) return std::nullopt;
  MarkedRecording* recording = find(entry);
  if (recording == nullptr) return std::nullopt;
  const double length = duration(entry).value_or(cmm::unbounded);
  const double seconds = std::min(std::max(atSeconds, 0.0), length);
  RecordingCutMarks::Addition addition = recording->marks.add(seconds);
  if (const auto* added = std::get_if<RecordingCutMarks::Added>(&addition))
    save(*recording, CutMarkJournalEntry::added(added->number, added->mark.seconds,
                                                recording->recordingURL.filename().string()));
  return addition;
}

void CutMarksModel::move(const Uuid& mark, const Entry& entry, double toSeconds) {
  if (entry.isRecording) {
    if (recordingOutput_) recordingOutput_->moveLiveCutMark(mark, toSeconds);
    return;
  }
  MarkedRecording* recording = find(entry);
  if (recording == nullptr) return;
  const auto moved = recording->marks.move(mark, toSeconds, duration(entry));
  if (moved)
    save(*recording, CutMarkJournalEntry::moved(moved->first, moved->second,
                                                recording->recordingURL.filename().string()));
}

void CutMarksModel::remove(const Uuid& mark, const Entry& entry) {
  if (entry.isRecording) {
    if (recordingOutput_) recordingOutput_->removeLiveCutMark(mark);
    return;
  }
  MarkedRecording* recording = find(entry);
  if (recording == nullptr) return;
  if (const auto number = recording->marks.remove(mark))
    save(*recording,
         CutMarkJournalEntry::removed(*number, recording->recordingURL.filename().string()));
}

void CutMarksModel::setTrim(TrimEdge edge, const Entry& entry, std::optional<double> toSeconds) {
  if (entry.isRecording) return;
  const std::optional<double> length = duration(entry);
  if (!length) return;
  MarkedRecording* recording = find(entry);
  if (recording == nullptr) return;
  RecordingCutMarks& marks = recording->marks;
  const auto before = std::make_pair(marks.trimStartSeconds, marks.trimEndSeconds);
  if (edge == TrimEdge::start) {
    if (!toSeconds) {
      marks.trimStartSeconds.reset();
    } else {
      const double upper = std::max(marks.trimEndSeconds.value_or(*length) - 0.04, 0.0);
      const double value = std::min(std::max(*toSeconds, 0.0), upper);
      if (value > 0)
        marks.trimStartSeconds = value;
      else
        marks.trimStartSeconds.reset();
    }
  } else {
    if (!toSeconds) {
      marks.trimEndSeconds.reset();
    } else {
      const double lower = marks.trimStartSeconds
                               ? std::min(*marks.trimStartSeconds + 0.04, *length)
                               : std::min(*length, 0.04);
      const double value = std::max(std::min(*toSeconds, *length), lower);
      if (value < *length)
        marks.trimEndSeconds = value;
      else
        marks.trimEndSeconds.reset();
    }
  }
  if (before != std::make_pair(marks.trimStartSeconds, marks.trimEndSeconds))
    save(*recording, CutMarkJournalEntry::trimmed(marks.trimStartSeconds, marks.trimEndSeconds,
                                                  recording->recordingURL.filename().string()));
}

void CutMarksModel::clearTrim(const Entry& entry) {
  if (entry.isRecording || !duration(entry)) return;
  MarkedRecording* recording = find(entry);
  if (recording == nullptr) return;
  RecordingCutMarks& marks = recording->marks;
  if (!marks.trimStartSeconds && !marks.trimEndSeconds) return;
  marks.trimStartSeconds.reset();
  marks.trimEndSeconds.reset();
  save(*recording, CutMarkJournalEntry::trimmed(std::nullopt, std::nullopt,
                                                recording->recordingURL.filename().string()));
}

std::filesystem::path CutMarksModel::exportFolderSuggestion(const Entry& entry) const {
  const std::optional<std::string> stored = defaults_.stringValue(exportFolderKey);
  if (stored && !stored->empty()) return *stored;
  return entry.recordingURL.parent_path();
}

std::optional<std::string> CutMarksModel::exportRefusal(const Entry& entry) const {
  if (entry.isRecording) return "Export once the recording has stopped";
  if (entry.marks.marks.empty() && !entry.marks.trimStartSeconds && !entry.marks.trimEndSeconds)
    return "Add a mark, or trim the recording, to export it";
  if (!duration(entry)) return "Reading the recording's length…";
  if (exportCancel_) return "Another export is running";
  return std::nullopt;
}

void CutMarksModel::export_(const Entry& entry, const std::filesystem::path& folder) {
  if (exportRefusal(entry)) return;
  const std::vector<CutPiece> pieces = entry.marks.pieces(*duration(entry));
  try {
    defaults_.setString(exportFolderKey, folder.string());
  } catch (const Error&) {
  }
  const std::string fileName = entry.recordingURL.filename().string();
  ExportStatus status;
  status.recordingPath = entry.recordingURL.string();
  status.recordingName = fileName;
  status.piece = 1;
  status.count = static_cast<std::int64_t>(pieces.size());
  status.fraction = 0;
  export_status_.set(status);
  exportCancel_ = std::make_shared<std::atomic<bool>>(false);
  cmm::exportQueue().async([weak = weak_from_this(), cancel = exportCancel_,
                            url = entry.recordingURL, pieces, folder, fileName] {
    std::optional<std::vector<fs::path>> written;
    std::shared_ptr<const std::exception_ptr> failure;
    bool cancelled = false;
    try {
      written = CutPieceExporter::export_(
          url, pieces, folder,
          [weak](const CutPieceExporter::Progress& progress) {
            MainQueue::shared().async([weak, progress] {
              if (auto self = weak.lock())
                self->applyProgress(progress.piece, progress.of, progress.fraction);
            });
          },
          *cancel);
    } catch (const CutPieceExportCancelled&) {
      cancelled = true;
    } catch (...) {
      cancelled = cancel->load();
      failure = std::make_shared<const std::exception_ptr>(std::current_exception());
    }
    MainQueue::shared().async(
        [weak, written = std::move(written), failure, cancelled, fileName, folder]() mutable {
          if (auto self = weak.lock())
            self->exportEnded(std::move(written), failure, cancelled, fileName, folder);
        });
  });
}

void CutMarksModel::cancelExport() {
  if (exportCancel_) exportCancel_->store(true);
}

void CutMarksModel::dismissExport() {
  if (!exportCancel_) export_status_.set(std::nullopt);
}

void CutMarksModel::applyProgress(std::int64_t piece, std::int64_t of, double fraction) {
  std::optional<ExportStatus> status = export_status_.get();
  if (!status || status->outcome) return;
  ExportStatus next = *status;
  next.piece = piece;
  next.count = of;
  next.fraction = fraction;
  if (!(next == *status)) export_status_.set(next);
}

void CutMarksModel::exportEnded(std::optional<std::vector<std::filesystem::path>> written,
                                std::shared_ptr<const std::exception_ptr> failure, bool cancelled,
                                std::string fileName, std::filesystem::path folder) {
  ExportStatus::Outcome outcome = ExportStatus::Cancelled{};
  if (written && !cancelled) {
    cmm::journal(JournalLevel::notice, "Exported " + std::to_string(written->size()) +
                                           " piece(s) of " + fileName + " at its cut marks " +
                                           RecordingLocation::text(folder));
    outcome = ExportStatus::Finished{folder, static_cast<std::int64_t>(written->size())};
  } else if (cancelled) {
    cmm::journal(JournalLevel::info, "Export of " + fileName + " cancelled");
  } else {
    std::string domain = "fi.quolbaxen.Vorlantic.CutPieceExport";
    long code = 0;
    std::string text = "The pieces could not be written.";
    try {
      if (failure && *failure) std::rethrow_exception(*failure);
    } catch (const SystemError& error) {
      domain = error.domain();
      code = error.code();
      text = error.description();
    } catch (const Error& error) {
      code = 1;
      text = error.description();
    } catch (const std::exception& error) {
      text = error.what();
    }
    VorlanticLog::outputs().error("Cut piece export failed [{} {}]", domain, code);
    cmm::journal(JournalLevel::error,
                 "Export of " + fileName + " stopped: a piece could not be written");
    outcome = ExportStatus::Failed{text};
  }
  if (std::optional<ExportStatus> status = export_status_.get()) {
    status->outcome = outcome;
    export_status_.set(*status);
  }
  exportCancel_.reset();
}

}  // namespace vorlantic
