#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "model/journal/journal_file_store.h"
#include "model/journal/journal_line.h"
#include "model/journal/journal_ring_buffer.h"
#include "model/journal/journal_run_marker.h"
#include "model/journal/system_information.h"
#include "platform/serial_queue.h"
#include "platform/task_queue.h"

namespace vorlantic {

// The operator-readable record of a run. Any thread adds lines with record(), which
// never waits for the journal's own queue; once started, the journal moves them every
// 250 ms to the system log's "journal" category and to the journal file, and keeps a
// run marker so that the next run can tell that this one did not end cleanly.
//
// start(), flush() and stop() run one at a time on the journal's queue; each hands
// back a future that is ready when it has run.
class ShowJournal {
 public:
  static constexpr std::chrono::milliseconds drainInterval{250};
  // How long stop() waits at most before the caller goes on with its exit.
  static constexpr std::chrono::seconds stopWaitLimit{2};

  ShowJournal(std::unique_ptr<ShowJournalFileStore> store,
              std::unique_ptr<ShowJournalRunMarkerStore> markerStore,
              SystemInformation systemInformation = SystemInformation());
  ~ShowJournal();
  ShowJournal(const ShowJournal&) = delete;
  ShowJournal& operator=(const ShowJournal&) = delete;

  // The journal of the process, made on first use in liveDirectoryURL() and never
  // destroyed, so a line from a thread that outlives main() is still safe. Making it
  // touches no file.
  static ShowJournal& shared();
  // The journal folder: AppFolders::logs().
  static std::filesystem::path liveDirectoryURL();
  // A journal in `folder` with the standard retention and "journal.running".
  static std::unique_ptr<ShowJournal> inFolder(
      const std::filesystem::path& folder,
      SystemInformation systemInformation = SystemInformation());

  // The journaling call of every subsystem: a line on the shared journal.
  static void record(JournalLevel level, std::string text);
  // A line on this journal, stamped now. Any thread; a short lock and nothing more.
  void enqueue(JournalLevel level, std::string text);

  // Reports an unclean previous run, writes the session header and the run marker,
  // and starts the drain. A second start while running does nothing.
  std::future<void> start();
  // Moves what is queued to the system log and the file.
  std::future<void> flush();
  // What the lines pass through on their way to the system log (and so to standard
  // error), such as the masking of an open show's secrets; empty: as they are. The file
  // keeps them as recorded. Serialised with the drain.
  std::future<void> setMirrorFilter(std::function<std::string(std::string)> filter);
  // Ends the drain, flushes once more and removes the marker; nothing when not started.
  std::future<void> stop();
  // stop(), waiting for it at most `limit`; true when it finished in time.
  bool stopAndWait(std::chrono::nanoseconds limit = stopWaitLimit);

  JournalRingBuffer& buffer() { return buffer_; }
  ShowJournalFileStore& store() { return *store_; }
  ShowJournalRunMarkerStore& markerStore() { return *markerStore_; }

 private:
  std::future<void> onQueue(Task work);
  void startOnQueue();
  void flushOnQueue();
  void stopOnQueue();
  void recordSessionHeader();
  void mirror(const JournalLine& line) const;

  JournalRingBuffer buffer_;
  std::unique_ptr<ShowJournalFileStore> store_;
  std::unique_ptr<ShowJournalRunMarkerStore> markerStore_;
  const SystemInformation systemInformation_;
  std::optional<RepeatingTimer> drainTask_;
  std::function<std::string(std::string)> mirrorFilter_;  // on the queue
  SerialQueue queue_;  // last: destroyed first, while what its tasks use remains
};

}  // namespace vorlantic
