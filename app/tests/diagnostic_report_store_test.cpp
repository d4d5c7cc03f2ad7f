#include "app/services/diagnostics/diagnostic_report_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/services/diagnostics/local_diagnostic_monitor.h"
#include "platform/serial_queue.h"
#include "platform/testing/temporary_folder.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

constexpr auto day = 86400s;

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> result;
  for (const fs::path& path : paths) result.push_back(path.filename().string());
  return result;
}

unsigned mode(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

class DiagnosticStore : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder root{"diagnostics"};
  fs::path folder = root.path() / "Vorlantic" / "Diagnostics";
  DiagnosticReportStore store{folder, {}};
  const Clock::time_point now = Clock::time_point(std::chrono::seconds(1'800'000'000));
};

TEST_F(DiagnosticStore, StoresEachPayloadOncePrivatelyUnderItsDigest) {
  store.save({"{\"a\":1}", "{\"a\":1}"}, now);
  store.save({"{\"a\":1}"}, now + 1s);
  const auto reports = store.reportsSortedNewestFirst();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].filename(), diagnosticReportFileName("{\"a\":1}"));
  EXPECT_EQ(diagnosticReportFileName(""),
            "diagnostic-e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.json");
  EXPECT_EQ(mode(reports[0]), 0600u);
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(fs::last_write_time(reports[0]), std::chrono::file_clock::from_sys(now));
  std::ifstream file(reports[0]);
  std::string text((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(text, "{\"a\":1}");

  // The folder deleted while running is made again, private.
  fs::remove_all(folder);
  store.save({"{}"}, now);
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(store.reportsSortedNewestFirst().size(), 1u);
}

TEST_F(DiagnosticStore, KeepsTheNewestTwentyOfTheLastThirtyDaysAndNothingElse) {
  std::vector<std::string> payloads;
  for (int i = 0; i < 25; ++i) {
    payloads.push_back("{\"n\":" + std::to_string(i) + "}");
    store.save({payloads.back()}, now - std::chrono::hours(25 - i));
  }
  fs::create_directories(folder / "diagnostic-folder.json");
  std::ofstream(folder / "note.txt") << "mine";
  std::ofstream(folder / ".diagnostic-hidden.json") << "{}";
  store.save({"{\"new\":1}", "{\"new\":2}"}, now);
  auto reports = store.reportsSortedNewestFirst();
  ASSERT_EQ(reports.size(), 20u);
  // Two of the same date come by name; then the newest of the earlier ones.
  const std::string first = diagnosticReportFileName("{\"new\":1}");
  const std::string second = diagnosticReportFileName("{\"new\":2}");
  EXPECT_EQ(names(reports)[0], std::min(first, second));
  EXPECT_EQ(names(reports)[1], std::max(first, second));
  EXPECT_EQ(names(reports)[2], diagnosticReportFileName(payloads[24]));
  EXPECT_EQ(names(reports)[19], diagnosticReportFileName(payloads[7]));
  EXPECT_TRUE(fs::exists(folder / "note.txt"));
  EXPECT_TRUE(fs::exists(folder / ".diagnostic-hidden.json"));
  EXPECT_TRUE(fs::is_directory(folder / "diagnostic-folder.json"));

  // Age: 31 days goes even with room to spare, exactly 30 stays, no date at all goes.
  testsupport::TemporaryFolder other("diagnostics-age");
  DiagnosticReportStore aged{other.path(), {}};
  aged.save({"old"}, now - 31 * day);
  aged.save({"edge"}, now - 30 * day);
  aged.save({"undated"}, now);
  fs::last_write_time(other.path() / diagnosticReportFileName("undated"),
                      std::chrono::file_clock::from_sys(Clock::time_point{}));
  aged.save({"fresh"}, now);
  EXPECT_EQ(names(aged.reportsSortedNewestFirst()),
            (std::vector<std::string>{diagnosticReportFileName("fresh"),
                                      diagnosticReportFileName("edge")}));
}

TEST_F(DiagnosticStore, TheMonitorSavesWhatItReceivesOnTheStoresQueue) {
  auto shared =
      std::make_shared<DiagnosticReportStore>(folder, DiagnosticReportStore::RetentionPolicy{});
  LocalDiagnosticMonitor monitor(shared);
  EXPECT_FALSE(monitor.isStarted());
  monitor.start();
  monitor.start();
  EXPECT_TRUE(monitor.isStarted());
  monitor.didReceive({});
  monitor.didReceive({"{\"x\":1}"});
  // Everything queued before this has run once it returns.
  shared->queue().sync([] {});
  EXPECT_EQ(names(shared->reportsSortedNewestFirst()),
            (std::vector<std::string>{diagnosticReportFileName("{\"x\":1}")}));
  monitor.stop();
  monitor.stop();
  EXPECT_FALSE(monitor.isStarted());
}

}  // namespace
}  // namespace vorlantic
