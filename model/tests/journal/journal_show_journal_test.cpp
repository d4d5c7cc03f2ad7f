#include "model/journal/show_journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/app_folders.h"
#include "platform/app_version.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace journal_show_journal_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testsupport::readText;
using testsupport::writeText;

// The file's lines without their time stamps: "[LEVEL] text".
std::vector<std::string> entries(const fs::path& file) {
  std::vector<std::string> result;
  const std::string text = readText(file);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string row = text.substr(start, end - start);
    EXPECT_GE(row.size(), 25u) << row;
    result.push_back(row.substr(std::min<std::size_t>(25, row.size())));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return result;
}

class ShowJournalTest : public ::testing::Test {
 protected:
  ShowJournalTest() {
    writeText(machine_.path() / "product_name", "Test Machine 9000\n");
    writeText(machine_.path() / "osrelease", "6.1.0-test\n");
  }

  std::unique_ptr<ShowJournal> makeJournal() const {
    const SystemInformation::Sources sources{machine_.path() / "product_name",
                                             machine_.path() / "osrelease",
                                             machine_.path() / "status", machine_.path()};
    return ShowJournal::inFolder(folder(), SystemInformation(sources));
  }

  fs::path folder() const { return temporary_.path() / "Logs"; }
  fs::path journalFile() const { return folder() / "journal.log"; }
  fs::path markerFile() const { return folder() / "journal.running"; }

  static std::string header() {
    return "[NOTICE] Vorlantic " + AppVersion::short_() + " (" + AppVersion::build() +
           ") launching on Test Machine 9000, Linux 6.1.0-test";
  }

  testsupport::TemporaryFolder temporary_;
  testsupport::TemporaryFolder machine_;
};

TEST_F(ShowJournalTest, StartReportsAnUncleanPreviousRunAfterTheEarlyLines) {
  const auto journal = makeJournal();
  journal->markerStore().writeMarker(
      {4127, sys_days{2026y / March / 1} + 18h + 4min + 5s + 600ms, "journal.log"});
  journal->enqueue(JournalLevel::info, "early");
  journal->start().get();
  journal->flush().get();

  EXPECT_EQ(entries(journalFile()),
            (std::vector<std::string>{
                "[INFO] early",
                "[ERROR] Previous session (pid 4127, started 2026-03-01T18:04:05Z) did not exit "
                "cleanly; its journal was journal.log",
                header()}));
  const std::optional<ShowJournalRunMarker> marker = journal->markerStore().readMarker();
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->processIdentifier, ::getpid());
  EXPECT_EQ(marker->journalFileName, "journal.log");
  EXPECT_LT(abs(system_clock::now() - marker->startedAt), 1min);
  EXPECT_TRUE(journal->stopAndWait());
}

TEST_F(ShowJournalTest, ARunThatEndsWithoutStopIsReportedByTheNext) {
  makeJournal()->start().get();  // gone without stop(), as after a crash

  const auto next = makeJournal();
  next->start().get();
  next->flush().get();
  const std::vector<std::string> written = entries(journalFile());
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].rfind(
                "[ERROR] Previous session (pid " + std::to_string(::getpid()) + ", started ", 0),
            0u)
      << written[0];
  EXPECT_EQ(written[1], header());
  EXPECT_TRUE(next->stopAndWait());
}

TEST_F(ShowJournalTest, NoMarkerOrADamagedOneMeansACleanPreviousExit) {
  const std::optional<std::string> markers[] = {std::nullopt, "{\"processIdentifier\":"};
  for (const std::optional<std::string>& text : markers) {
    fs::remove_all(folder());
    if (text) {
      fs::create_directories(folder());
      writeText(markerFile(), *text);
    }
    const auto journal = makeJournal();
    journal->start().get();
    journal->flush().get();
    EXPECT_EQ(entries(journalFile()), std::vector<std::string>{header()});
    EXPECT_TRUE(journal->markerStore().readMarker());  // replaced by this run's
    EXPECT_TRUE(journal->stopAndWait());
  }
}

TEST_F(ShowJournalTest, ASecondStartDoesNothing) {
  const auto journal = makeJournal();
  journal->start().get();
  const std::optional<ShowJournalRunMarker> first = journal->markerStore().readMarker();
  journal->start().get();
  journal->flush().get();
  EXPECT_EQ(entries(journalFile()), std::vector<std::string>{header()});
  EXPECT_EQ(journal->markerStore().readMarker(), first);
  EXPECT_TRUE(journal->stopAndWait());
}

TEST_F(ShowJournalTest, StopFlushesTheLastLinesAndRemovesTheMarker) {
  const auto journal = makeJournal();
  journal->start().get();
  ASSERT_TRUE(fs::exists(markerFile()));
  journal->enqueue(JournalLevel::notice, "Stream stopped");
  journal->enqueue(JournalLevel::info, "Quitting");
  EXPECT_TRUE(journal->stopAndWait());

  EXPECT_EQ(entries(journalFile()),
            (std::vector<std::string>{header(), "[NOTICE] Stream stopped", "[INFO] Quitting"}));
  EXPECT_FALSE(fs::exists(markerFile()));

  // A clean stop leaves nothing for the next run to report.
  const auto next = makeJournal();
  next->start().get();
  next->flush().get();
  EXPECT_EQ(entries(journalFile()).size(), 4u);
  EXPECT_EQ(entries(journalFile()).back(), header());
  EXPECT_TRUE(next->stopAndWait());
}

TEST_F(ShowJournalTest, StopWithoutStartLeavesTheMarkerAndWritesNothing) {
  const auto journal = makeJournal();
  journal->markerStore().writeMarker({77, system_clock::now(), "journal.log"});
  journal->enqueue(JournalLevel::info, "queued");
  EXPECT_TRUE(journal->stopAndWait());
  EXPECT_TRUE(fs::exists(markerFile()));
  EXPECT_FALSE(fs::exists(journalFile()));
}

TEST_F(ShowJournalTest, AFlushWithNothingQueuedTouchesNoFile) {
  const auto journal = makeJournal();
  journal->flush().get();
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(ShowJournalTest, LinesPushedOutOfTheQueueAreReportedAfterTheRest) {
  const auto journal = makeJournal();
  for (int n = 1; n <= 600; ++n) journal->enqueue(JournalLevel::info, std::to_string(n));
  journal->flush().get();

  const std::vector<std::string> written = entries(journalFile());
  ASSERT_EQ(written.size(), 513u);
  EXPECT_EQ(written.front(), "[INFO] 89");
  EXPECT_EQ(written[511], "[INFO] 600");
  EXPECT_EQ(written.back(), "[NOTICE] 88 journal entries dropped: the writer fell behind");

  // The count was reset: the next flush reports no drop.
  journal->enqueue(JournalLevel::info, "after");
  journal->flush().get();
  EXPECT_EQ(entries(journalFile()).back(), "[INFO] after");
}

TEST_F(ShowJournalTest, EveryLineIsMirroredToTheJournalLogCategory) {
  const auto journal = makeJournal();
  journal->enqueue(JournalLevel::info, "an info line");
  journal->enqueue(JournalLevel::notice, "a notice line");
  journal->enqueue(JournalLevel::error, "an error line");
  testsupport::StandardErrorCapture capture;
  journal->flush().get();
  const std::string logged = capture.finish();
  for (const char* expected :
       {"[journal] info: an info line\n", "[journal] notice: a notice line\n",
        "[journal] error: an error line\n"})
    EXPECT_NE(logged.find(expected), std::string::npos) << logged;
  EXPECT_EQ(logged.find("[INFO]"), std::string::npos) << "the mirror carries the text alone";
}

TEST(ShowJournalShared, OneJournalInTheLogsFolderThatRecordFeeds) {
  EXPECT_EQ(ShowJournal::liveDirectoryURL(), AppFolders::logs());
  ShowJournal& shared = ShowJournal::shared();
  EXPECT_EQ(&shared, &ShowJournal::shared());
  EXPECT_EQ(shared.store().directoryURL(), ShowJournal::liveDirectoryURL());
  EXPECT_EQ(shared.store().retentionPolicy(), ShowJournalFileStore::RetentionPolicy::default_());
  EXPECT_EQ(shared.markerStore().markerURL(), ShowJournal::liveDirectoryURL() / "journal.running");

  const system_clock::time_point before = system_clock::now();
  ShowJournal::record(JournalLevel::notice, "from anywhere");
  const JournalRingBuffer::Drained drained = shared.buffer().drain();
  ASSERT_FALSE(drained.lines.empty());
  EXPECT_EQ(drained.lines.back().level, JournalLevel::notice);
  EXPECT_EQ(drained.lines.back().text, "from anywhere");
  EXPECT_GE(drained.lines.back().date, before);
}

}  // namespace
}  // namespace journal_show_journal_test
}  // namespace vorlantic
