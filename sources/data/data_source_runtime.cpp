#include "sources/data/data_source_runtime.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "model/journal/show_journal.h"
#include "platform/cancellation.h"
#include "platform/continuous_clock.h"
#include "platform/main_queue.h"
#include "sources/data/local_file_watcher.h"

namespace vorlantic {

std::string DataCursorJournalEntry::text() const {
  std::string line = "Data " + sourceName + ": row " + std::to_string(rowNumber) + " of " +
                     std::to_string(rowCount);
  if (keyValue && !keyValue->empty()) {
    // Cut after 60 code points, never inside a UTF-8 sequence.
    std::size_t characters = 0;
    std::size_t cut = keyValue->size();
    for (std::size_t at = 0; at < keyValue->size(); ++at) {
      if ((static_cast<unsigned char>((*keyValue)[at]) & 0xC0) == 0x80) continue;
      if (characters == keyCharacterLimit) {
        cut = at;
        break;
      }
      ++characters;
    }
    line += " (" + keyValue->substr(0, cut);
    if (cut < keyValue->size()) line += "\xE2\x80\xA6";
    line += ")";
  }
  return line;
}

namespace {

// A few threads for the reads of every data source: a read blocks its thread for up to the
// session's time-outs, and slow feeds must not hold up the others.
class LoaderPool {
 public:
  static LoaderPool& shared() {
    static LoaderPool* pool = new LoaderPool(3);  // its threads live as long as the process
    return *pool;
  }

  void run(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      work_.push_back(std::move(work));
    }
    ready_.notify_one();
  }

 private:
  explicit LoaderPool(int threads) {
    for (int i = 0; i < threads; ++i) std::thread([this] { serve(); }).detach();
  }

  void serve() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !work_.empty(); });
        work = std::move(work_.front());
        work_.pop_front();
      }
      work();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> work_;
};

}  // namespace

std::shared_ptr<DataSourceLoader::Session> DataSourceRuntime::sharedLoader() {
  static const auto session = std::make_shared<DataSourceLoader::Session>();
  return session;
}

DataSourceRuntime::LoadFunction DataSourceRuntime::liveLoad() {
  return [](const ShowDataSource& source, std::stop_token cancel, LoadCompletion done) {
    const DataSourceLoader loader(sharedLoader());
    LoaderPool::shared().run([loader, origin = source.origin, format = source.format,
                              cancel = std::move(cancel), done = std::move(done)] {
      try {
        done(loader.load(origin, format, cancel));
      } catch (...) {
        done(std::current_exception());
      }
    });
  };
}

std::shared_ptr<DataSourceRuntime> DataSourceRuntime::make(ShowDataSource source,
                                                           LoadFunction load) {
  return std::shared_ptr<DataSourceRuntime>(
      new DataSourceRuntime(std::move(source), std::move(load)));
}

DataSourceRuntime::DataSourceRuntime(ShowDataSource source, LoadFunction load)
    : source_(std::move(source)),
      load_(std::move(load)),
      table_(std::make_shared<const DataTable>()) {}

DataSourceRuntime::~DataSourceRuntime() {
  if (loadTask_) loadTask_->stop.request_stop();
  pollTask_.cancel();
}

std::optional<DataRow> DataSourceRuntime::selectedRow() const {
  if (selectedRowIndex_ < 0 || selectedRowIndex_ >= static_cast<std::int64_t>(table_->rows.size()))
    return std::nullopt;
  return table_->rows[static_cast<std::size_t>(selectedRowIndex_)];
}

void DataSourceRuntime::start() {
  refresh();
  restartSchedule();
}

void DataSourceRuntime::refresh() {
  if (loadTask_) {
    hasPendingRefresh_ = true;
    return;
  }
  objectWillChange_.send();
  isLoading_ = true;
  const std::uint64_t id = nextLoadID_++;
  loadTask_.emplace();
  loadTask_->id = id;
  std::weak_ptr<DataSourceRuntime> weak = weak_from_this();
  // A read equal to the table shown is compared and dropped on the thread that read it, off
  // the main thread: the main thread keeps the table it has. No other read of this runtime
  // runs meanwhile, so the table shown stays the one the read began with.
  load_(source_, loadTask_->stop.get_token(), [weak, id, shown = table_](LoadResult result) {
    Applied applied;
    if (auto* table = std::get_if<DataTable>(&result))
      applied = *table == *shown ? shown : std::make_shared<const DataTable>(std::move(*table));
    else
      applied = std::get<std::exception_ptr>(std::move(result));
    MainQueue::shared().async([weak, id, applied = std::move(applied)]() mutable {
      if (const auto self = weak.lock()) self->finish(id, std::move(applied));
    });
  });
}

void DataSourceRuntime::finish(std::uint64_t id, Applied result) {
  // A read that was cancelled (stopped, or replaced) applies nothing.
  if (!loadTask_ || loadTask_->id != id) return;
  loadTask_.reset();
  objectWillChange_.send();
  isLoading_ = false;
  if (auto* failure = std::get_if<std::exception_ptr>(&result)) {
    std::optional<std::string> description;
    try {
      std::rethrow_exception(*failure);
    } catch (const CancellationError&) {
    } catch (const std::exception& error) {
      description = error.what();
    } catch (...) {
      description = "The data source could not be read.";
    }
    if (description) {
      objectWillChange_.send();
      errorText_ = description;
      if (readDidFinish) readDidFinish(description);
    }
  } else {
    apply(std::get<std::shared_ptr<const DataTable>>(std::move(result)));
    if (readDidFinish) readDidFinish(std::nullopt);
  }
  if (hasPendingRefresh_) {
    hasPendingRefresh_ = false;
    refresh();
  }
}

std::optional<std::string> DataSourceRuntime::keyText(std::int64_t index) const {
  if (!source_.keyField) return std::nullopt;
  if (index < 0 || index >= static_cast<std::int64_t>(table_->rows.size())) return std::nullopt;
  const auto& values = table_->rows[static_cast<std::size_t>(index)].values;
  const auto found = values.find(*source_.keyField);
  return found == values.end() ? std::string() : found->second.displayText();
}

void DataSourceRuntime::apply(std::shared_ptr<const DataTable> table) {
  const std::optional<std::string> key = keyText(selectedRowIndex_);
  const std::optional<DataRow> previousRow = selectedRow();
  const bool sameTable = table == table_ || *table == *table_;
  objectWillChange_.send();
  table_ = std::move(table);
  objectWillChange_.send();
  errorText_.reset();
  objectWillChange_.send();
  lastLoaded_ = std::chrono::system_clock::now();
  std::optional<std::size_t> found;
  if (key) found = table_->indexOfRow(*key, *source_.keyField);
  if (found) {
    objectWillChange_.send();
    selectedRowIndex_ = static_cast<std::int64_t>(*found);
  } else {
    clampCursor();
  }
  if (sameTable && selectedRow() == previousRow) return;
  if (contentDidChange) contentDidChange();
}

void DataSourceRuntime::clampCursor() {
  const auto count = static_cast<std::int64_t>(table_->rows.size());
  objectWillChange_.send();
  selectedRowIndex_ = count == 0 ? 0 : std::clamp<std::int64_t>(selectedRowIndex_, 0, count - 1);
}

void DataSourceRuntime::setSelectedRowIndex(std::int64_t index) {
  if (index == selectedRowIndex_) return;
  objectWillChange_.send();
  selectedRowIndex_ = index;
  objectWillChange_.send();
  ++cursorCommandCount_;
  ShowJournal::record(
      JournalLevel::info,
      DataCursorJournalEntry{source_.name, index + 1,
                             static_cast<std::int64_t>(table_->rows.size()), keyText(index)}
          .text());
  if (cursorDidMove) cursorDidMove();
  if (contentDidChange) contentDidChange();
}

void DataSourceRuntime::selectNextRow() {
  const auto count = static_cast<std::int64_t>(table_->rows.size());
  if (count == 0) return;
  setSelectedRowIndex((selectedRowIndex_ + 1) % count);
}

void DataSourceRuntime::selectPreviousRow() {
  const auto count = static_cast<std::int64_t>(table_->rows.size());
  if (count == 0) return;
  setSelectedRowIndex((selectedRowIndex_ + count - 1) % count);
}

void DataSourceRuntime::selectRow(std::int64_t at) {
  if (at < 0 || at >= static_cast<std::int64_t>(table_->rows.size())) return;
  setSelectedRowIndex(at);
}

void DataSourceRuntime::selectRow(const std::string& withKey) {
  if (!source_.keyField) return;
  if (const auto found = table_->indexOfRow(withKey, *source_.keyField))
    setSelectedRowIndex(static_cast<std::int64_t>(*found));
}

void DataSourceRuntime::restartSchedule() {
  pollTask_.cancel();
  pollTask_ = RepeatingTimer();
  fileWatcher_.reset();
  std::weak_ptr<DataSourceRuntime> weak = weak_from_this();
  if (std::holds_alternative<DataSourceRefreshPolicy::WatchFile>(source_.refresh.value)) {
    const auto* file = std::get_if<DataSourceOrigin::LocalFile>(&source_.origin.value);
    if (file == nullptr) return;
    fileWatcher_ = std::make_unique<LocalFileWatcher>(std::filesystem::path(file->path), [weak] {
      if (const auto self = weak.lock()) self->refresh();
    });
    fileWatcher_->openDirectory();
    fileWatcher_->open();
  } else if (const auto* poll =
                 std::get_if<DataSourceRefreshPolicy::Poll>(&source_.refresh.value)) {
    const std::chrono::nanoseconds interval =
        std::chrono::seconds(std::max<std::int64_t>(1, poll->seconds));
    pollDeadline_ = continuousClockNanoseconds() + static_cast<std::uint64_t>(interval.count());
    armPoll(interval);
  }
}

// A poll waits on the continuous clock, so that time the machine spent suspended counts
// toward it. Timers run on the host clock, which stands still in suspend, so the wait goes in
// steps of at most a second: a poll that fell due during a suspend comes within a second of
// waking.
void DataSourceRuntime::armPoll(std::chrono::nanoseconds interval) {
  constexpr std::chrono::nanoseconds step = std::chrono::seconds(1);
  const std::uint64_t now = continuousClockNanoseconds();
  const std::chrono::nanoseconds remaining(
      pollDeadline_ > now ? static_cast<std::int64_t>(pollDeadline_ - now) : 0);
  std::weak_ptr<DataSourceRuntime> weak = weak_from_this();
  pollTask_ = RepeatingTimer(MainQueue::shared().after(std::min(remaining, step), [weak, interval] {
    if (const auto self = weak.lock()) self->pollStepEnded(interval);
  }));
}

void DataSourceRuntime::pollStepEnded(std::chrono::nanoseconds interval) {
  const std::uint64_t now = continuousClockNanoseconds();
  if (now < pollDeadline_) {
    armPoll(interval);
    return;
  }
  // The next poll an interval after this one, whether or not its read has finished.
  pollDeadline_ = now + static_cast<std::uint64_t>(interval.count());
  armPoll(interval);
  refresh();
}

void DataSourceRuntime::update(const ShowDataSource& source) {
  const bool needsRead = source.origin != source_.origin || source.format != source_.format;
  const bool scheduleChanged = source.refresh != source_.refresh;
  source_ = source;
  if (needsRead) {
    refresh();
    restartSchedule();
  } else if (scheduleChanged) {
    restartSchedule();
  }
  clampCursor();
}

void DataSourceRuntime::stop() {
  hasPendingRefresh_ = false;
  if (loadTask_) {
    loadTask_->stop.request_stop();
    loadTask_.reset();
    // A stopped runtime reads no more: it does not go on showing a read in progress.
    objectWillChange_.send();
    isLoading_ = false;
  }
  pollTask_.cancel();
  pollTask_ = RepeatingTimer();
  fileWatcher_.reset();
}

}  // namespace vorlantic
