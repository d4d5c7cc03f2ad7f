#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "model/journal/show_journal.h"
#include "platform/cancellation.h"
#include "platform/main_queue.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/virtual_time.h"
#include "sources/data/data_source_coordinator.h"
#include "sources/data/data_source_runtime.h"
#include "sources/data/local_file_watcher.h"

namespace vorlantic {
namespace data_source_runtime_test {
namespace {

using namespace std::chrono_literals;

// A load function whose reads stay pending until the test ends them.
struct FakeLoads {
  struct Read {
    ShowDataSource source;
    std::stop_token cancel;
    DataSourceRuntime::LoadCompletion done;
  };
  std::shared_ptr<std::vector<Read>> reads = std::make_shared<std::vector<Read>>();

  DataSourceRuntime::LoadFunction function() const {
    return [reads = reads](const ShowDataSource& source, std::stop_token cancel,
                           DataSourceRuntime::LoadCompletion done) {
      reads->push_back({source, std::move(cancel), std::move(done)});
    };
  }
  std::size_t count() const { return reads->size(); }
  void succeed(std::size_t index, DataTable table) {
    (*reads)[index].done(std::move(table));
    MainQueue::shared().runUntilIdle();
  }
  void fail(std::size_t index, const std::string& text) {
    (*reads)[index].done(std::make_exception_ptr(Error(text)));
    MainQueue::shared().runUntilIdle();
  }
  void cancelled(std::size_t index) {
    (*reads)[index].done(std::make_exception_ptr(CancellationError()));
    MainQueue::shared().runUntilIdle();
  }
};

DataTable names(std::initializer_list<const char*> values) {
  DataTable table;
  table.fields = {"Name"};
  for (const char* value : values)
    table.rows.push_back(DataRow{{{"Name", DataValue::text(value)}}});
  return table;
}

ShowDataSource source(DataSourceRefreshPolicy refresh = DataSourceRefreshPolicy::manual(),
                      std::optional<std::string> keyField = std::nullopt) {
  ShowDataSource made;
  made.id = Uuid::random();
  made.name = "Scores";
  made.origin = DataSourceOrigin::localFile("/nonexistent/scores.csv");
  made.format = DataSourceFormat{CSVDataFormat{}};
  made.refresh = refresh;
  made.keyField = std::move(keyField);
  return made;
}

std::vector<std::string> journal() {
  std::vector<std::string> texts;
  for (const JournalLine& line : ShowJournal::shared().buffer().drain().lines)
    texts.push_back(line.text);
  return texts;
}

class DataSourceRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { journal(); }
  FakeLoads loads;
  int changes = 0;

  std::shared_ptr<DataSourceRuntime> started(ShowDataSource made = source()) {
    auto runtime = DataSourceRuntime::make(std::move(made), loads.function());
    runtime->contentDidChange = [this] { ++changes; };
    runtime->start();
    return runtime;
  }
};

TEST_F(DataSourceRuntimeTest, RefreshesDuringAReadLeadToOneMore) {
  auto runtime = started();
  ASSERT_EQ(loads.count(), 1u);
  EXPECT_TRUE(runtime->isLoading());
  runtime->refresh();
  runtime->refresh();
  runtime->refresh();
  EXPECT_EQ(loads.count(), 1u);
  loads.succeed(0, names({"a"}));
  EXPECT_EQ(loads.count(), 2u);
  loads.succeed(1, names({"a"}));
  EXPECT_EQ(loads.count(), 2u);
  EXPECT_FALSE(runtime->isLoading());
  EXPECT_EQ(changes, 1);  // the second read changed nothing
}

TEST_F(DataSourceRuntimeTest, FailureKeepsTheLastGoodTable) {
  auto runtime = started();
  loads.succeed(0, names({"a", "b"}));
  runtime->selectRow(1);
  const auto loaded = runtime->lastLoaded();
  runtime->refresh();
  loads.fail(1, "The server answered 404.");
  EXPECT_EQ(runtime->table(), names({"a", "b"}));
  EXPECT_EQ(runtime->selectedRowIndex(), 1);
  EXPECT_EQ(runtime->errorText(), "The server answered 404.");
  EXPECT_EQ(runtime->lastLoaded(), loaded);
  runtime->refresh();
  loads.succeed(2, names({"a", "b"}));
  EXPECT_EQ(runtime->errorText(), std::nullopt);
}

TEST_F(DataSourceRuntimeTest, CancelledReadShowsNothing) {
  auto runtime = started();
  loads.cancelled(0);
  EXPECT_EQ(runtime->errorText(), std::nullopt);
  EXPECT_FALSE(runtime->isLoading());
}

TEST_F(DataSourceRuntimeTest, CursorFollowsTheKey) {
  auto runtime = started(source(DataSourceRefreshPolicy::manual(), "Name"));
  loads.succeed(0, names({"x", "y", "z", "Alice", "w"}));
  runtime->selectRow(3);
  journal();
  const auto commands = runtime->cursorCommandCount();
  runtime->refresh();
  loads.succeed(1, names({"1", "2", "3", "4", "5", "6", "7", "Alice"}));
  EXPECT_EQ(runtime->selectedRowIndex(), 7);
  EXPECT_EQ(runtime->cursorCommandCount(), commands);
  EXPECT_TRUE(journal().empty());
  // Without Alice the cursor is clamped.
  runtime->refresh();
  loads.succeed(2, names({"p", "q"}));
  EXPECT_EQ(runtime->selectedRowIndex(), 1);
}

TEST_F(DataSourceRuntimeTest, CursorCommandsWrapAndJournal) {
  auto runtime = started(source(DataSourceRefreshPolicy::manual(), "Name"));
  loads.succeed(0, names({"a", "b", "c", "d", "Eve"}));
  changes = 0;
  runtime->selectPreviousRow();
  EXPECT_EQ(runtime->selectedRowIndex(), 4);
  EXPECT_EQ(journal(), std::vector<std::string>{"Data Scores: row 5 of 5 (Eve)"});
  runtime->selectNextRow();
  EXPECT_EQ(runtime->selectedRowIndex(), 0);
  EXPECT_EQ(journal(), std::vector<std::string>{"Data Scores: row 1 of 5 (a)"});
  runtime->selectRow(5);
  runtime->selectRow(0);  // where it is: nothing at all
  EXPECT_TRUE(journal().empty());
  EXPECT_EQ(runtime->cursorCommandCount(), 2);
  EXPECT_EQ(changes, 2);
  runtime->selectRow(std::string("c"));
  EXPECT_EQ(runtime->selectedRowIndex(), 2);
  runtime->selectRow(std::string("missing"));
  EXPECT_EQ(runtime->selectedRowIndex(), 2);
}

TEST_F(DataSourceRuntimeTest, EmptyTableIgnoresCommands) {
  auto runtime = started();
  loads.succeed(0, DataTable::empty());
  runtime->selectNextRow();
  runtime->selectPreviousRow();
  EXPECT_EQ(runtime->cursorCommandCount(), 0);
  EXPECT_EQ(runtime->selectedRow(), std::nullopt);
}

TEST(DataCursorJournalEntryTest, Texts) {
  const std::string sixty(60, 'k');
  const std::string accented = std::string(59, 'k') + "\xC3\xA9\xC3\xA9";  // 61 code points
  const struct {
    DataCursorJournalEntry entry;
    std::string text;
  } rows[] = {
      {{"Scores", 3, 12, "Alice"}, "Data Scores: row 3 of 12 (Alice)"},
      {{"Scores", 3, 12, ""}, "Data Scores: row 3 of 12"},
      {{"Scores", 3, 12, std::nullopt}, "Data Scores: row 3 of 12"},
      {{"S", 1, 10000, sixty}, "Data S: row 1 of 10000 (" + sixty + ")"},
      {{"S", 1, 1, sixty + "x"}, "Data S: row 1 of 1 (" + sixty + "\xE2\x80\xA6)"},
      {{"S", 1, 1, accented},
       "Data S: row 1 of 1 (" + std::string(59, 'k') + "\xC3\xA9\xE2\x80\xA6)"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.entry.text(), row.text);
}

TEST_F(DataSourceRuntimeTest, PollsEveryIntervalOfAtLeastOneSecond) {
  VirtualTimeEnvironment time;
  auto runtime = started(source(DataSourceRefreshPolicy::poll(0)));
  loads.succeed(0, names({"a"}));
  time.fastForwardBy(999ms);
  EXPECT_EQ(loads.count(), 1u);
  time.fastForwardBy(1ms);
  EXPECT_EQ(loads.count(), 2u);
  // A poll while the read runs marks one more read; the next poll comes on its own grid.
  time.fastForwardBy(1s);
  EXPECT_EQ(loads.count(), 2u);
  loads.succeed(1, names({"a"}));
  EXPECT_EQ(loads.count(), 3u);
  runtime->update([&] {
    auto changed = runtime->source();
    changed.refresh = DataSourceRefreshPolicy::poll(-5);
    return changed;
  }());
  loads.succeed(2, names({"a"}));
  time.fastForwardBy(1s);
  EXPECT_EQ(loads.count(), 4u);
  runtime->stop();
  time.fastForwardBy(5s);
  EXPECT_EQ(loads.count(), 4u);
}

// Time the machine spends suspended counts toward a poll: the host clock stands still then,
// the continuous clock does not. A poll that fell due asleep comes within a second of waking.
struct SuspendedPollCase {
  const char* name;
  std::chrono::seconds awakeBefore;
  std::chrono::seconds suspended;
  std::chrono::seconds noReadWithin;  // awake, after waking
  std::chrono::seconds readBy;
};

TEST_F(DataSourceRuntimeTest, SuspendedTimeCountsTowardAPoll) {
  const SuspendedPollCase cases[] = {
      {"suspended past the poll", 10s, 55s, 0s, 1s},
      {"suspended for part of the interval", 10s, 20s, 29s, 30s},
      {"suspended at the start", 0s, 59s, 0s, 1s},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    VirtualTimeEnvironment time;
    auto runtime = started(source(DataSourceRefreshPolicy::poll(60)));
    loads.succeed(loads.count() - 1, names({"a"}));
    const std::size_t before = loads.count();
    time.fastForwardBy(row.awakeBefore);
    time.suspendFor(row.suspended);
    time.fastForwardBy(row.noReadWithin);
    EXPECT_EQ(loads.count(), before);
    time.fastForwardBy(row.readBy - row.noReadWithin);
    ASSERT_EQ(loads.count(), before + 1);
    loads.succeed(loads.count() - 1, names({"a"}));
    // The next poll an interval after that one.
    time.fastForwardBy(59s);
    EXPECT_EQ(loads.count(), before + 1);
    time.fastForwardBy(1s);
    EXPECT_EQ(loads.count(), before + 2);
    runtime->stop();
  }
}

TEST_F(DataSourceRuntimeTest, UpdatesReadOnlyForOriginOrFormat) {
  auto runtime = started(source(DataSourceRefreshPolicy::manual(), "Name"));
  loads.succeed(0, names({"a"}));
  auto changed = runtime->source();
  changed.name = "Renamed";
  changed.keyField = "Other";
  runtime->update(changed);
  EXPECT_EQ(loads.count(), 1u);
  changed.format = DataSourceFormat{CSVDataFormat{CSVDataFormat::Delimiter::tab, true}};
  runtime->update(changed);
  EXPECT_EQ(loads.count(), 2u);
  EXPECT_EQ(loads.reads->back().source.format, changed.format);
  loads.succeed(1, names({"a", "b"}));
  runtime->selectNextRow();
  EXPECT_EQ(journal().back(), "Data Renamed: row 2 of 2");
}

TEST_F(DataSourceRuntimeTest, StopCancelsTheRead) {
  auto runtime = started();
  runtime->stop();
  EXPECT_TRUE(loads.reads->at(0).cancel.stop_requested());
  loads.succeed(0, names({"a"}));
  EXPECT_EQ(runtime->table(), DataTable::empty());
  EXPECT_FALSE(runtime->isLoading());
}

TEST_F(DataSourceRuntimeTest, RemoteWatchAndManualStartNoSchedule) {
  VirtualTimeEnvironment time;
  auto remote = source(DataSourceRefreshPolicy::watchFile());
  remote.origin = DataSourceOrigin::remote("https://example.com/feed.csv");
  auto runtime = started(remote);
  loads.succeed(0, names({"a"}));
  time.fastForwardBy(10s);
  EXPECT_EQ(loads.count(), 1u);
}

class CoordinatorTest : public ::testing::Test {
 protected:
  FakeLoads loads;
  std::shared_ptr<DataSourceCoordinator> coordinator =
      std::make_shared<DataSourceCoordinator>([this](const ShowDataSource& made) {
        return DataSourceRuntime::make(made, loads.function());
      });
  int notices = 0;
  Subscription subscription =
      coordinator->objectWillChange().subscribe(MainQueue::shared(), [this] { ++notices; });
  int pumpNotices() {
    MainQueue::shared().runUntilIdle();
    return notices;
  }
};

TEST_F(CoordinatorTest, SynchronizeFollowsTheList) {
  VirtualTimeEnvironment time;
  const auto manual = source();
  const auto polled = source(DataSourceRefreshPolicy::poll(5));
  std::vector<Uuid> changed;
  coordinator->contentDidChange = [&](const Uuid& id) { changed.push_back(id); };
  coordinator->synchronize({manual, polled});
  EXPECT_EQ(loads.count(), 2u);  // both read at once, the manual one too
  EXPECT_EQ(pumpNotices(), 1);
  coordinator->synchronize({polled, manual});  // the same list reordered: nothing
  EXPECT_EQ(loads.count(), 2u);
  EXPECT_EQ(pumpNotices(), 1);
  loads.succeed(0, names({"a"}));
  loads.succeed(1, names({"b"}));
  EXPECT_EQ(changed, (std::vector<Uuid>{manual.id, polled.id}));
  time.fastForwardBy(5s);
  EXPECT_EQ(loads.count(), 3u);

  // A source removed while it reads: cancelled, and its result never lands.
  const auto runtime = coordinator->runtime(polled.id);
  coordinator->synchronize({manual});
  EXPECT_EQ(pumpNotices(), 2);
  EXPECT_TRUE(loads.reads->at(2).cancel.stop_requested());
  loads.succeed(2, names({"late"}));
  EXPECT_EQ(runtime->table(), names({"b"}));
  EXPECT_EQ(coordinator->runtime(polled.id), nullptr);

  coordinator->stop();
  EXPECT_EQ(pumpNotices(), 3);
  coordinator->stop();
  EXPECT_EQ(pumpNotices(), 3);
}

TEST_F(CoordinatorTest, RowsOfBindings) {
  const auto made = source();
  coordinator->synchronize({made});
  using Selection = OverlayParameterRowSelection;
  const Selection cursor{Selection::FollowsCursor{}};
  const Selection first{Selection::Row{0}};
  EXPECT_EQ(coordinator->row(Uuid::random(), cursor), std::nullopt);
  EXPECT_EQ(coordinator->row(made.id, first), std::nullopt);  // nothing read yet
  loads.succeed(0, names({"a", "b", "c"}));
  EXPECT_EQ(coordinator->row(made.id, first), names({"a"}).rows[0]);
  EXPECT_EQ(coordinator->row(made.id, Selection{Selection::Row{3}}), std::nullopt);
  EXPECT_EQ(coordinator->row(made.id, Selection{Selection::Row{-1}}), std::nullopt);
  coordinator->runtime(made.id)->selectPreviousRow();
  EXPECT_EQ(coordinator->row(made.id, cursor), names({"c"}).rows[0]);
}

// inotify in a real folder; each step waits (bounded) for the change to be seen.
TEST(LocalFileWatcherTest, RenameOverAppendDeleteAndRecreate) {
  testsupport::TemporaryFolder folder{"vorlantic-watch"};
  const auto file = folder.path() / "feed.csv";
  std::ofstream(file) << "a\n";
  int changes = 0;
  LocalFileWatcher watcher(file, [&] { ++changes; });
  watcher.openDirectory();
  watcher.open();
  ASSERT_TRUE(watcher.isWatchingFile());
  ASSERT_TRUE(watcher.isWatchingDirectory());
  const auto seen = [&](int before) {
    return MainQueue::shared().runUntil([&] { return changes > before; }, 10s);
  };

  int before = changes;
  std::ofstream(file, std::ios::app) << "b\n";
  EXPECT_TRUE(seen(before)) << "append";

  // Saved by writing a new file and renaming it over the old one.
  const auto temporary = folder.path() / "feed.csv.tmp";
  std::ofstream(temporary) << "c\n";
  MainQueue::shared().runFor(50ms);
  before = changes;
  std::filesystem::rename(temporary, file);
  EXPECT_TRUE(seen(before)) << "rename over";
  MainQueue::shared().runFor(100ms);
  before = changes;
  std::ofstream(file, std::ios::app) << "d\n";
  EXPECT_TRUE(seen(before)) << "append after the rename";

  before = changes;
  std::filesystem::remove(file);
  EXPECT_TRUE(seen(before)) << "delete";
  MainQueue::shared().runFor(100ms);
  EXPECT_FALSE(watcher.isWatchingFile());

  before = changes;
  std::ofstream(file) << "e\n";
  EXPECT_TRUE(seen(before)) << "re-create";
  MainQueue::shared().runFor(100ms);
  EXPECT_TRUE(watcher.isWatchingFile());
  before = changes;
  std::ofstream(file, std::ios::app) << "f\n";
  EXPECT_TRUE(seen(before)) << "append after re-creating";
}

TEST(LocalFileWatcherTest, MissingFolderMeansNoWatching) {
  LocalFileWatcher watcher("/nonexistent-folder-of-vorlantic/feed.csv", [] {});
  watcher.openDirectory();
  watcher.open();
  EXPECT_FALSE(watcher.isWatchingFile());
  EXPECT_FALSE(watcher.isWatchingDirectory());
}

}  // namespace
}  // namespace data_source_runtime_test
}  // namespace vorlantic
