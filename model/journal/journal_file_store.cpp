#include "model/journal/journal_file_store.h"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "model/journal/journal_files.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/file_system.h"
#include "platform/log.h"

namespace vorlantic {

namespace fs = std::filesystem;

namespace {

constexpr const char* fileStoreRole = "ShowJournalFileStore";
constexpr std::string_view activeFileName = "journal.log";

[[noreturn]] void throwErrno(int code, const std::string& doing) {
  throw SystemError::fromErrno(fileStoreRole, code, doing);
}

bool needsCare(unsigned char byte) { return (byte < 0x20 && byte != '\t') || byte >= 0x7F; }

// The text as one journal entry: see the class comment for what is replaced.
void appendText(std::string& out, std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::ptrdiff_t>(text.size());
  std::ptrdiff_t i = 0;
  while (i < length) {
    if (!needsCare(bytes[i])) {
      out.push_back(static_cast<char>(bytes[i++]));
      continue;
    }
    const std::ptrdiff_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c == '\r' && i < length && bytes[i] == '\n') ++i;
    if (c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029) {
      out += "\n\t";
    } else if (c < 0 || (c >= 0x80 && c <= 0x9F)) {
      out += "\uFFFD";
    } else if (c < 0x20) {
      out += "\xE2\x90";  // U+2400 + c
      out.push_back(static_cast<char>(0x80 + c));
    } else if (c == 0x7F) {
      out += "\u2421";
    } else {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
}

void renderInto(std::string& out, const JournalLine& line) {
  const journal_files::UtcTime t = journal_files::utcTime(line.date);
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z [{}] ",
                 t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond,
                 journalLevelTag(line.level));
  appendText(out, line.text);
  out.push_back('\n');
}

// Never replaces an existing file: a clock that stepped back must not cost an older
// rotated journal. False when there was nothing to move.
bool moveAsideWithoutReplacing(const fs::path& from, const fs::path& to) {
  std::error_code error = moveWithoutReplacing(from, to);
  if (!error) return true;
  // A file system without the no-replace move: look first, then move.
  if (error.value() == EINVAL || error.value() == ENOSYS) {
    if (FileSystem::standard().entry(to))
      error = std::make_error_code(std::errc::file_exists);
    else
      error = moveReplacing(from, to);
    if (!error) return true;
  }
  if (error.value() == ENOENT) return false;
  throwErrno(error.value(), "Could not rotate the journal file");
}

}  // namespace

const ShowJournalFileStore::RetentionPolicy& ShowJournalFileStore::RetentionPolicy::default_() {
  static const RetentionPolicy policy{10, 5'242'880};
  return policy;
}

ShowJournalFileStore::ShowJournalFileStore(fs::path directoryURL, RetentionPolicy retentionPolicy)
    : directoryURL_(std::move(directoryURL)),
      retentionPolicy_(retentionPolicy),
      queue_("fi.quolbaxen.Vorlantic.journal-file") {}

ShowJournalFileStore::~ShowJournalFileStore() {
  queue_.sync([this] { activeFile_.reset(); });
}

fs::path ShowJournalFileStore::activeFileURL() const { return directoryURL_ / activeFileName; }

std::string ShowJournalFileStore::render(const JournalLine& line) {
  std::string out;
  renderInto(out, line);
  return out;
}

std::string ShowJournalFileStore::rotatedFileName(std::chrono::system_clock::time_point instant,
                                                  std::int64_t rotationNumber) {
  const journal_files::UtcTime t = journal_files::utcTime(instant);
  return fmt::format("journal-{:04}-{:02}-{:02}T{:02}{:02}{:02}-{:03}-{}.log", t.year, t.month,
                     t.day, t.hour, t.minute, t.second, t.millisecond, rotationNumber);
}

void ShowJournalFileStore::append(const std::vector<JournalLine>& lines) {
  if (lines.empty()) return;
  queue_.sync([&] { appendOnQueue(lines); });
}

void ShowJournalFileStore::appendOnQueue(const std::vector<JournalLine>& lines) {
  try {
    createFolderIfNeeded(directoryURL_, fileStoreRole);
    openActiveFileIfNeeded();
    std::string buffer;
    for (const JournalLine& line : lines) renderInto(buffer, line);
    const auto size = static_cast<std::int64_t>(buffer.size());
    // A file that is still empty is never rotated, so an oversized batch is kept whole.
    if (bytesWrittenToActiveFile_ > 0 &&
        bytesWrittenToActiveFile_ + size > retentionPolicy_.maximumActiveFileSizeBytes) {
      rotate();
      openActiveFileIfNeeded();
    }
    activeFile_->append(buffer);
    bytesWrittenToActiveFile_ += size;
  } catch (const std::exception& error) {
    if (!hasReportedWriteFailure_) {
      hasReportedWriteFailure_ = true;
      // The reason names the file and the system's error, which the user needs and
      // which holds no secret.
      VorlanticLog::diagnostics().error("Show journal could not write to its file: {}",
                                        error.what());
    }
    throw;
  }
  if (hasReportedWriteFailure_) {
    hasReportedWriteFailure_ = false;
    VorlanticLog::diagnostics().default_("Show journal writing resumed");
  }
}

void ShowJournalFileStore::openActiveFileIfNeeded() {
  if (activeFile_) return;
  activeFile_.emplace(activeFileURL(), fileStoreRole, "journal file");
  // A journal left by an earlier run is appended to and counts towards the limit.
  bytesWrittenToActiveFile_ = activeFile_->sizeWhenOpened();
}

void ShowJournalFileStore::rotate() {
  if (activeFile_) {
    // The file is let go even when closing fails; the next append reopens it and tries
    // the rotation again.
    try {
      activeFile_->close();
    } catch (...) {
      activeFile_.reset();
      throw;
    }
    activeFile_.reset();
  }
  ++rotationCount_;
  const std::string name = rotatedFileName(std::chrono::system_clock::now(), rotationCount_);
  moveAsideWithoutReplacing(activeFileURL(), directoryURL_ / name);
  bytesWrittenToActiveFile_ = 0;
  pruneRotatedFiles();
}

void ShowJournalFileStore::pruneRotatedFiles() {
  struct Entry {
    fs::path path;
    std::chrono::system_clock::time_point modified;
  };
  std::vector<Entry> entries;
  std::error_code error;
  const std::vector<std::string> names = folderEntryNames(directoryURL_, error);
  if (error) throwErrno(error.value(), "Could not list the journal folder");
  for (const std::string& name : names) {
    const fs::path path = directoryURL_ / name;
    if (name.empty() || name.front() == '.' || name == activeFileName) continue;
    if (path.extension() != ".log") continue;
    const std::optional<FileEntry> entry = fileEntry(path, error);
    if (!entry) {
      if (error.value() == ENOENT) continue;  // gone since the listing
      throwErrno(error.value(), "Could not read a journal file's date");
    }
    if (entry->kind == FileEntry::Kind::folder) continue;  // never delete a folder
    entries.push_back({path, entry->modified});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
  const auto kept = static_cast<std::size_t>(std::max(retentionPolicy_.maximumFileCount - 1, 0));
  for (std::size_t i = kept; i < entries.size(); ++i) removeFile(entries[i].path);
}

std::string journalFileEntry(JournalLevel level, std::string_view text) {
  std::string out = "[" + std::string(journalLevelTag(level)) + "] ";
  appendText(out, text);
  return out;
}

}  // namespace vorlantic
