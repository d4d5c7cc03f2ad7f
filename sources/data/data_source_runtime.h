#pragma once

// One data source of the running show: keeps its table current by the source's refresh
// policy (polling, watching a local file, or on request), holds its cursor, and writes
// each commanded cursor move to the show journal. Main thread only; reads run on a small
// pool of loader threads and are applied back on the main thread.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "model/data/data_table.h"
#include "model/data/show_data_source.h"
#include "platform/observation.h"
#include "platform/task_queue.h"
#include "sources/data/data_source_loader.h"

namespace vorlantic {

class LocalFileWatcher;

// The journal text of one cursor move: "Data Scores: row 3 of 12 (Alice)".
struct DataCursorJournalEntry {
  std::string sourceName;
  std::int64_t rowNumber = 0;
  std::int64_t rowCount = 0;
  std::optional<std::string> keyValue;

  static constexpr std::size_t keyCharacterLimit = 60;

  // A key of more than 60 code points is cut to 60 and ends in "…".
  std::string text() const;
};

class DataSourceRuntime : public std::enable_shared_from_this<DataSourceRuntime> {
 public:
  using LoadResult = std::variant<DataTable, std::exception_ptr>;
  // Called once from any thread with the read's table or its failure.
  using LoadCompletion = std::function<void(LoadResult)>;
  using LoadFunction = std::function<void(const ShowDataSource&, std::stop_token, LoadCompletion)>;

  static std::shared_ptr<DataSourceRuntime> make(ShowDataSource source,
                                                 LoadFunction load = liveLoad());
  ~DataSourceRuntime();

  // Reads through the shared session on the loader threads.
  static LoadFunction liveLoad();
  static std::shared_ptr<DataSourceLoader::Session> sharedLoader();

  void start();
  void update(const ShowDataSource& source);
  void stop();
  void refresh();

  void selectNextRow();
  void selectPreviousRow();
  void selectRow(std::int64_t at);
  void selectRow(const std::string& withKey);

  const DataTable& table() const noexcept { return *table_; }
  const std::optional<std::string>& errorText() const noexcept { return errorText_; }
  const std::optional<std::chrono::system_clock::time_point>& lastLoaded() const noexcept {
    return lastLoaded_;
  }
  bool isLoading() const noexcept { return isLoading_; }
  std::int64_t selectedRowIndex() const noexcept { return selectedRowIndex_; }
  std::int64_t cursorCommandCount() const noexcept { return cursorCommandCount_; }
  std::optional<DataRow> selectedRow() const;
  const ShowDataSource& source() const noexcept { return source_; }

  // Told before every assignment of a published property, also of an unchanged value.
  const Subject<>& objectWillChange() const noexcept { return objectWillChange_; }
  // The table or the row under the cursor changed.
  std::function<void()> contentDidChange;
  // Each finished read that was applied or failed (not a cancelled one); for the run log.
  std::function<void(const std::optional<std::string>& error)> readDidFinish;
  // A command moved the cursor; for the run log.
  std::function<void()> cursorDidMove;

 private:
  DataSourceRuntime(ShowDataSource source, LoadFunction load);

  struct LoadTask {
    std::uint64_t id = 0;
    std::stop_source stop;
  };

  // A read's table (the one shown when they are equal) or its failure.
  using Applied = std::variant<std::shared_ptr<const DataTable>, std::exception_ptr>;
  void finish(std::uint64_t id, Applied result);
  void apply(std::shared_ptr<const DataTable> table);
  void clampCursor();
  void setSelectedRowIndex(std::int64_t index);
  void restartSchedule();
  void armPoll(std::chrono::nanoseconds interval);
  void pollStepEnded(std::chrono::nanoseconds interval);
  std::optional<std::string> keyText(std::int64_t index) const;

  ShowDataSource source_;
  LoadFunction load_;
  // Shared with the read under way, which compares its table with it off the main thread.
  std::shared_ptr<const DataTable> table_;
  std::optional<std::string> errorText_;
  std::optional<std::chrono::system_clock::time_point> lastLoaded_;
  bool isLoading_ = false;
  std::int64_t selectedRowIndex_ = 0;
  std::int64_t cursorCommandCount_ = 0;
  Subject<> objectWillChange_;

  std::optional<LoadTask> loadTask_;
  std::uint64_t nextLoadID_ = 1;
  bool hasPendingRefresh_ = false;
  RepeatingTimer pollTask_;
  std::uint64_t pollDeadline_ = 0;  // on the continuous clock
  std::unique_ptr<LocalFileWatcher> fileWatcher_;
};

}  // namespace vorlantic
