#include "outputs/recording/cut_mark_sidecar_writer.h"

#include <fmt/core.h>

#include "model/journal/show_journal.h"
#include "platform/file_io.h"
#include "platform/file_system.h"
#include "platform/log.h"
#include "platform/serial_queue.h"

namespace vorlantic {

void LiveCutMarkStore::publish(std::optional<Live> value) {
  if (live.get() == value) return;
  live.set(std::move(value));
}

CutMarkSidecarWriter::CutMarkSidecarWriter()
    : queue_(std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.cut-mark-sidecar")) {}

CutMarkSidecarWriter::~CutMarkSidecarWriter() = default;

void CutMarkSidecarWriter::write(const RecordingCutMarks& marks,
                                 const std::filesystem::path& besideRecording) {
  queue_->async([marks, sidecar = RecordingCutMarks::sidecarURL(besideRecording)] {
    std::string domain = "fi.quolbaxen.Vorlantic.CutMarkSidecar";
    long code = 0;
    try {
      writeFileAtomically(sidecar, RecordingCutMarks::encode(marks), "CutMarkSidecar",
                          "cut-marks file");
      return;
    } catch (const SystemError& error) {
      domain = error.domain();
      code = error.code();
    } catch (const std::exception&) {
      code = 1;
    }
    VorlanticLog::outputs().error("Cut marks could not be saved beside the recording [{} {}]",
                                  domain, code);
    ShowJournal::record(JournalLevel::error,
                        "Cut marks could not be saved beside " + marks.recordingFileName);
  });
}

void CutMarkSidecarWriter::removeIfRecordingIsMissing(const std::filesystem::path& recording) {
  queue_->async([recording, sidecar = RecordingCutMarks::sidecarURL(recording)] {
    std::error_code error;
    if (std::filesystem::symlink_status(recording, error).type() !=
        std::filesystem::file_type::not_found)
      return;
    (void)removeFile(sidecar);
  });
}

std::string CutMarkJournalEntry::added(std::int64_t number, double seconds,
                                       const std::string& recordingFileName) {
  return fmt::format("Cut mark {} added at {} to {}", number, CutMarkTime::format(seconds),
                     recordingFileName);
}

std::string CutMarkJournalEntry::moved(std::int64_t number, double seconds,
                                       const std::string& recordingFileName) {
  return fmt::format("Cut mark {} moved to {} in {}", number, CutMarkTime::format(seconds),
                     recordingFileName);
}

std::string CutMarkJournalEntry::removed(std::int64_t number,
                                         const std::string& recordingFileName) {
  return fmt::format("Cut mark {} removed from {}", number, recordingFileName);
}

std::string CutMarkJournalEntry::trimmed(std::optional<double> start, std::optional<double> end,
                                         const std::string& recordingFileName) {
  return fmt::format("{} trimmed to {} \u2013 {}", recordingFileName,
                     start ? CutMarkTime::format(*start) : "the start",
                     end ? CutMarkTime::format(*end) : "the end");
}

}  // namespace vorlantic
