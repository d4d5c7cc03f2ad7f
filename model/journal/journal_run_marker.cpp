#include "model/journal/journal_run_marker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <utility>

#include "model/journal/journal_files.h"
#include "platform/file_io.h"

namespace vorlantic {

namespace fs = std::filesystem;

namespace {

constexpr const char* runMarkerRole = "ShowJournalRunMarkerStore";

}  // namespace

ShowJournalRunMarker Coding<ShowJournalRunMarker>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  return ShowJournalRunMarker{
      c.require<std::int32_t>("processIdentifier"),
      c.require<std::chrono::system_clock::time_point>("startedAt"),
      c.require<std::string>("journalFileName"),
  };
}

void Coding<ShowJournalRunMarker>::encode(Encoder& e, const ShowJournalRunMarker& v) {
  KeyedEncoder c = e.keyed();
  c.put("processIdentifier", v.processIdentifier);
  c.put("startedAt", v.startedAt);
  c.put("journalFileName", v.journalFileName);
}

ShowJournalRunMarkerStore::ShowJournalRunMarkerStore(fs::path markerURL)
    : markerURL_(std::move(markerURL)), queue_("fi.quolbaxen.Vorlantic.journal-marker") {}

std::optional<ShowJournalRunMarker> ShowJournalRunMarkerStore::readMarker() {
  return queue_.sync([this]() -> std::optional<ShowJournalRunMarker> {
    try {
      const std::optional<std::string> bytes = readWholeFile(markerURL_, runMarkerRole, "run marker");
      if (!bytes) return std::nullopt;
      return decodeJson<ShowJournalRunMarker>(std::string_view(*bytes));
    } catch (const std::exception&) {
      return std::nullopt;  // unreadable or damaged: as good as none
    }
  });
}

void ShowJournalRunMarkerStore::writeMarker(const ShowJournalRunMarker& marker) {
  queue_.sync([&] {
    const fs::path folder = markerURL_.parent_path();
    if (!folder.empty()) journal_files::createFolderIfNeeded(folder, runMarkerRole);
    const std::string bytes = encodeJson(marker, JsonLayout::compact);
    // Flushed to disk: the marker matters after a power loss most of all.
    writeFileAtomically(markerURL_, bytes, runMarkerRole, "run marker");
    ::chmod(markerURL_.c_str(), 0600);  // the temporary file was 0600 already
  });
}

void ShowJournalRunMarkerStore::removeMarker() {
  queue_.sync([this] { ::unlink(markerURL_.c_str()); });
}

}  // namespace vorlantic
