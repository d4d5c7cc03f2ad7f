#include "model/journal/show_journal.h"

#include <fmt/format.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "model/journal/journal_files.h"
#include "platform/app_folders.h"
#include "platform/app_version.h"
#include "platform/log.h"

namespace vorlantic {

namespace fs = std::filesystem;

ShowJournal::ShowJournal(std::unique_ptr<ShowJournalFileStore> store,
                         std::unique_ptr<ShowJournalRunMarkerStore> markerStore,
                         SystemInformation systemInformation)
    : store_(std::move(store)),
      markerStore_(std::move(markerStore)),
      systemInformation_(std::move(systemInformation)),
      queue_("fi.quolbaxen.Vorlantic.journal") {}

ShowJournal::~ShowJournal() {
  // The drain must not tick into a journal being taken apart.
  queue_.sync([this] { drainTask_.reset(); });
}

ShowJournal& ShowJournal::shared() {
  static ShowJournal* const journal = inFolder(liveDirectoryURL()).release();
  return *journal;
}

fs::path ShowJournal::liveDirectoryURL() { return AppFolders::logs(); }

std::unique_ptr<ShowJournal> ShowJournal::inFolder(const fs::path& folder,
                                                   SystemInformation systemInformation) {
  return std::make_unique<ShowJournal>(
      std::make_unique<ShowJournalFileStore>(folder,
                                             ShowJournalFileStore::RetentionPolicy::default_()),
      std::make_unique<ShowJournalRunMarkerStore>(folder / "journal.running"),
      std::move(systemInformation));
}

void ShowJournal::record(JournalLevel level, std::string text) {
  shared().enqueue(level, std::move(text));
}

void ShowJournal::enqueue(JournalLevel level, std::string text) {
  buffer_.enqueue(JournalLine{std::chrono::system_clock::now(), level, std::move(text)});
}

std::future<void> ShowJournal::onQueue(Task work) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> result = done->get_future();
  queue_.async([done, work = std::move(work)] {
    try {
      work();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  return result;
}

std::future<void> ShowJournal::start() {
  return onQueue([this] { startOnQueue(); });
}

std::future<void> ShowJournal::flush() {
  return onQueue([this] { flushOnQueue(); });
}

std::future<void> ShowJournal::stop() {
  return onQueue([this] { stopOnQueue(); });
}

bool ShowJournal::stopAndWait(std::chrono::nanoseconds limit) {
  return stop().wait_for(limit) == std::future_status::ready;
}

void ShowJournal::startOnQueue() {
  if (drainTask_) return;
  if (const std::optional<ShowJournalRunMarker> previous = markerStore_->readMarker()) {
    enqueue(
        JournalLevel::error,
        fmt::format("Previous session (pid {}, started {}) did not exit cleanly; its journal "
                    "was {}",
                    previous->processIdentifier, journal_files::iso8601Seconds(previous->startedAt),
                    previous->journalFileName));
  }
  recordSessionHeader();
  const ShowJournalRunMarker marker{static_cast<std::int32_t>(::getpid()),
                                    std::chrono::system_clock::now(),
                                    store_->activeFileURL().filename().string()};
  try {
    markerStore_->writeMarker(marker);
  } catch (const std::exception&) {
    // The journal runs on; an unclean end of this run then goes unreported.
  }
  // No flush here: the first one comes an interval from now.
  drainTask_.emplace(queue_.every(drainInterval, drainInterval / 5, [this] { flushOnQueue(); }));
}

void ShowJournal::recordSessionHeader() {
  enqueue(JournalLevel::notice,
          fmt::format("Vorlantic {} ({}) launching on {}, {}", AppVersion::short_(),
                      AppVersion::build(), systemInformation_.machineModel(),
                      systemInformation_.operatingSystemVersion()));
}

void ShowJournal::flushOnQueue() {
  JournalRingBuffer::Drained drained = buffer_.drain();
  std::vector<JournalLine>& lines = drained.lines;
  if (drained.dropped > 0) {
    lines.push_back(JournalLine{
        std::chrono::system_clock::now(), JournalLevel::notice,
        fmt::format("{} journal entries dropped: the writer fell behind", drained.dropped)});
  }
  if (lines.empty()) return;
  for (const JournalLine& line : lines) mirror(line);
  try {
    store_->append(lines);
  } catch (const std::exception&) {
    // The store reported it; these lines reached the system log and are not retried.
  }
}

void ShowJournal::stopOnQueue() {
  if (!drainTask_) return;
  drainTask_.reset();
  flushOnQueue();
  markerStore_->removeMarker();
}

std::future<void> ShowJournal::setMirrorFilter(std::function<std::string(std::string)> filter) {
  return onQueue(
      [this, filter = std::move(filter)]() mutable { mirrorFilter_ = std::move(filter); });
}

void ShowJournal::mirror(const JournalLine& line) const {
  const VorlanticLog::Logger& log = VorlanticLog::journal();
  const std::string text = mirrorFilter_ ? mirrorFilter_(line.text) : line.text;
  switch (line.level) {
    case JournalLevel::info:
      log.info("{}", text);
      break;
    case JournalLevel::notice:
      log.default_("{}", text);
      break;
    case JournalLevel::error:
      log.error("{}", text);
      break;
  }
}

}  // namespace vorlantic
