#pragma once

// The Last Show: a copy of the open show written soon after every pause, so that a crash
// loses almost nothing, and read at the next start to offer it again.

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/coding/coding.h"
#include "platform/serial_queue.h"

namespace vorlantic {

struct Show;

// What the start-up choice shows of the Last Show.
struct LastShowMetadata {
  std::string showName;
  std::optional<std::string> originPath;  // the document's own file, when it had one
  Date autosavedAt;                       // when the write began, wall clock

  bool operator==(const LastShowMetadata&) const = default;

  // Pretty-printed with sorted keys, the date as ISO 8601 in UTC with whole seconds.
  std::string encoded() const;
  // Throws DecodingError for anything else.
  static LastShowMetadata decoded(std::string_view bytes);
};

// "2025-03-01T18:04:05Z": whole seconds, UTC.
std::string iso8601(Date date);
// Also takes a "+hh:mm" or "-hh:mm" offset for the zone; none for anything else.
std::optional<Date> parseISO8601(std::string_view text);

// The two files in one folder. Writes run one at a time, in the order they were asked
// for, on the store's own queue; the show is handed over as a value.
class LastShowStore {
 public:
  static constexpr std::string_view showFileName = "LastShow.vorlantic";
  static constexpr std::string_view metadataFileName = "LastShow.metadata.json";

  explicit LastShowStore(std::filesystem::path directory);
  ~LastShowStore();
  LastShowStore(const LastShowStore&) = delete;
  LastShowStore& operator=(const LastShowStore&) = delete;

  // The store in AppFolders::data() + "LastShow"; the folder is not made here.
  static std::shared_ptr<LastShowStore> live();

  const std::filesystem::path& directoryURL() const { return directory_; }
  std::filesystem::path showFileURL() const;
  std::filesystem::path metadataFileURL() const;

  // Queues a write; `completion` runs on `completionQueue` with the error, or null.
  void save(Show show, std::optional<std::filesystem::path> originURL, Date autosavedAt,
            TaskQueue& completionQueue, std::function<void(std::exception_ptr)> completion);
  // The write itself, on the calling thread: the show file (every path absolute), then
  // its metadata, each replaced atomically with mode 0600. Throws the first failure.
  void write(const Show& show, const std::optional<std::filesystem::path>& originURL,
             Date autosavedAt) const;

  // Makes the folder and any missing folder above it, each new one 0700 whatever the
  // umask; an existing folder is left as it is.
  void createDirectoryIfNeeded() const;

  // The show file's name and modification time, or none when it cannot be read.
  std::optional<LastShowMetadata> derivedMetadata() const;
  // What the start-up choice offers: none without a show file, else the metadata file's,
  // or the derived metadata when that file is missing or damaged.
  std::optional<LastShowMetadata> currentMetadata() const;

 private:
  std::filesystem::path directory_;
  SerialQueue queue_;  // last: drained first, while the folder is still known
};

}  // namespace vorlantic
