#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "model/coding/coding.h"
#include "platform/serial_queue.h"

namespace vorlantic {

// "journal.running": left in the journal folder while a run goes on, removed by a clean
// stop. One found at start names a run that did not end cleanly.
struct ShowJournalRunMarker {
  std::int32_t processIdentifier = 0;
  std::chrono::system_clock::time_point startedAt;
  std::string journalFileName;  // last path component only

  bool operator==(const ShowJournalRunMarker&) const = default;
};

VORLANTIC_CODABLE(ShowJournalRunMarker);

// Reads, writes and removes the marker, one operation at a time on its own queue.
class ShowJournalRunMarkerStore {
 public:
  explicit ShowJournalRunMarkerStore(std::filesystem::path markerURL);

  const std::filesystem::path& markerURL() const { return markerURL_; }

  // Absent when the file is missing, unreadable or not a marker; logs nothing.
  std::optional<ShowJournalRunMarker> readMarker();
  // Replaces the marker atomically (mode 0600), creating its folder (0700) if needed.
  // Throws SystemError or EncodingError.
  void writeMarker(const ShowJournalRunMarker& marker);
  // Ignores every failure, a missing marker included.
  void removeMarker();

 private:
  const std::filesystem::path markerURL_;
  SerialQueue queue_;
};

}  // namespace vorlantic
