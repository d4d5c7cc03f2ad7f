#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/journal/journal_line.h"
#include "platform/file_io.h"
#include "platform/serial_queue.h"

namespace vorlantic {

// The journal on disk: "journal.log" in the journal folder, rotated before it would
// grow past the size limit, with the newest rotated files kept beside it. Every
// operation runs on the store's own queue; write failures go to the diagnostics log,
// once per failure period, and are thrown to the caller.
//
// A line is "2026-03-01T18:04:05.123Z [NOTICE] text" and a line feed. A text cannot
// forge a line of its own: each line break in it (LF, CR, CRLF, U+2028, U+2029) goes
// on in the file as a line feed and a tab, so every line that starts with a time
// stamp is a line the journal wrote. Other control characters are written as their
// Control Pictures symbol (U+2400 to U+2421, ESC as "␛") and malformed UTF-8 and C1
// controls as U+FFFD, so the file stays plain UTF-8 and a terminal cannot be steered.
class ShowJournalFileStore {
 public:
  struct RetentionPolicy {
    int maximumFileCount;  // the active file and the rotated ones
    std::int64_t maximumActiveFileSizeBytes;

    bool operator==(const RetentionPolicy&) const = default;
    // 10 files of 5 MiB.
    static const RetentionPolicy& default_();
  };

  ShowJournalFileStore(std::filesystem::path directoryURL, RetentionPolicy retentionPolicy);
  ~ShowJournalFileStore();
  ShowJournalFileStore(const ShowJournalFileStore&) = delete;
  ShowJournalFileStore& operator=(const ShowJournalFileStore&) = delete;

  const std::filesystem::path& directoryURL() const { return directoryURL_; }
  const RetentionPolicy& retentionPolicy() const { return retentionPolicy_; }
  // directoryURL plus "journal.log".
  std::filesystem::path activeFileURL() const;

  // Writes the lines in order, in one write; an empty list touches nothing. Throws the
  // first error met; the lines of a failed batch are not kept.
  void append(const std::vector<JournalLine>& lines);

  // One line as the file holds it, line feed included.
  static std::string render(const JournalLine& line);
  // "journal-2026-03-01T180405-123-1.log": the rotation instant in UTC and the
  // rotation's number in this run.
  static std::string rotatedFileName(std::chrono::system_clock::time_point instant,
                                     std::int64_t rotationNumber);

 private:
  void appendOnQueue(const std::vector<JournalLine>& lines);
  void openActiveFileIfNeeded();
  void rotate();
  void pruneRotatedFiles();

  const std::filesystem::path directoryURL_;
  const RetentionPolicy retentionPolicy_;
  std::optional<AppendingFile> activeFile_;
  std::int64_t bytesWrittenToActiveFile_ = 0;
  bool hasReportedWriteFailure_ = false;
  std::int64_t rotationCount_ = 0;
  SerialQueue queue_;  // last: destroyed first, while the state its tasks use remains
};

// A line as the journal file holds it without its time stamp: "[INFO] " and the text
// with line breaks and control characters made harmless, no final line feed.
std::string journalFileEntry(JournalLevel level, std::string_view text);

}  // namespace vorlantic
