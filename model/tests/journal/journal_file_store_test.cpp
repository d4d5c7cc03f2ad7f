#include "model/journal/journal_file_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/log.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace journal_file_store_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testsupport::readText;
using testsupport::writeText;

// 18:04:05.123 UTC on 1 March 2026.
const system_clock::time_point march1 = sys_days{2026y / March / 1} + 18h + 4min + 5s + 123ms;

JournalLine line(std::string text, JournalLevel level = JournalLevel::info,
                 system_clock::time_point date = march1) {
  return JournalLine{date, level, std::move(text)};
}

// A one-line batch whose rendering is exactly `bytes` long.
std::vector<JournalLine> batchOfSize(std::size_t bytes) {
  const std::size_t prefix = ShowJournalFileStore::render(line("")).size();  // includes the LF
  return {line(std::string(bytes - prefix, 'x'))};
}

std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> result;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    result.push_back(entry.path().filename().string());
  std::sort(result.begin(), result.end());
  return result;
}

std::vector<std::string> rotatedNames(const fs::path& folder) {
  std::vector<std::string> result;
  for (const std::string& name : names(folder))
    if (name.rfind("journal-", 0) == 0) result.push_back(name);
  return result;
}

// The rotation numbers of the rotated files, in increasing order; each name must be
// "journal-" + yyyy-MM-ddTHHmmss-SSS + "-" + number + ".log".
std::vector<int> rotationNumbers(const fs::path& folder) {
  std::vector<int> result;
  for (const std::string& name : rotatedNames(folder)) {
    const std::string shape = "journal-0000-00-00T000000-000-";
    bool matches = name.size() > shape.size() + 4 && name.ends_with(".log");
    for (std::size_t i = 0; matches && i < shape.size(); ++i)
      matches = shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(name[i])) != 0
                                : name[i] == shape[i];
    EXPECT_TRUE(matches) << name;
    if (matches) result.push_back(std::stoi(name.substr(shape.size())));
  }
  std::sort(result.begin(), result.end());
  return result;
}

TEST(ShowJournalFileStore, RendersTimeStampLevelAndText) {
  struct Case {
    JournalLine line;
    std::string rendered;
  };
  const Case cases[] = {
      {line("Output started"), "2026-03-01T18:04:05.123Z [INFO] Output started\n"},
      {line("Camera 2 offline", JournalLevel::notice),
       "2026-03-01T18:04:05.123Z [NOTICE] Camera 2 offline\n"},
      {line("Stream failed", JournalLevel::error),
       "2026-03-01T18:04:05.123Z [ERROR] Stream failed\n"},
      {line(""), "2026-03-01T18:04:05.123Z [INFO] \n"},
      // Sub-millisecond parts are cut, not rounded; whole seconds show .000.
      {line("a", JournalLevel::info, march1 + 999us), "2026-03-01T18:04:05.123Z [INFO] a\n"},
      {line("a", JournalLevel::info, sys_days{2026y / January / 9} + 7h),
       "2026-01-09T07:00:00.000Z [INFO] a\n"},
      {line("Cam “Wide” · Left — 50% → 75%\ttabbed"),
       "2026-03-01T18:04:05.123Z [INFO] Cam “Wide” · Left — 50% → 75%\ttabbed\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShowJournalFileStore::render(c.line), c.rendered);
}

TEST(ShowJournalFileStore, TextsCannotForgeLinesOrSteerTheTerminal) {
  const std::string prefix = "2026-03-01T18:04:05.123Z [INFO] ";
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"ok\n2026-03-01T18:04:05.123Z [ERROR] forged",
       "ok\n\t2026-03-01T18:04:05.123Z [ERROR] forged"},
      {"a\r\nb", "a\n\tb"},
      {"a\rb", "a\n\tb"},
      {"a\n\nb", "a\n\t\n\tb"},
      {"a\u2028b\u2029c", "a\n\tb\n\tc"},
      {"\x1b[31mred\x1b[0m", "\u241b[31mred\u241b[0m"},
      {std::string("nul\0bell\x07", 9), "nul\u2400bell\u2407"},
      {"del\x7f", "del\u2421"},
      {"nel\xc2\x85x", "nel\uFFFDx"},
      {"bad \xff byte", "bad \uFFFD byte"},
      {"cut \xe2\x82", "cut \uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShowJournalFileStore::render(line(c.text)), prefix + c.written + "\n");
  }
}

TEST(ShowJournalFileStore, RotatedFilesAreNamedByUtcInstantAndNumber) {
  EXPECT_EQ(ShowJournalFileStore::rotatedFileName(march1, 1),
            "journal-2026-03-01T180405-123-1.log");
  EXPECT_EQ(ShowJournalFileStore::rotatedFileName(
                sys_days{2027y / December / 31} + 23h + 59min + 59s + 7ms, 12),
            "journal-2027-12-31T235959-007-12.log");
}

TEST(ShowJournalFileStore, FirstAppendMakesAPrivateFolderAndFile) {
  testsupport::TemporaryFolder temporary;
  const fs::path folder = temporary.path() / "state" / "Vorlantic" / "Logs";
  ShowJournalFileStore store(folder, ShowJournalFileStore::RetentionPolicy::default_());
  EXPECT_EQ(store.activeFileURL(), folder / "journal.log");

  store.append({});
  EXPECT_FALSE(fs::exists(temporary.path() / "state"));  // an empty batch touches nothing

  store.append({line("one"), line("two", JournalLevel::error)});
  EXPECT_EQ(readText(folder / "journal.log"),
            "2026-03-01T18:04:05.123Z [INFO] one\n2026-03-01T18:04:05.123Z [ERROR] two\n");
  EXPECT_EQ(testsupport::fileMode(temporary.path() / "state"), 0700u);
  EXPECT_EQ(testsupport::fileMode(folder), 0700u);
  EXPECT_EQ(testsupport::fileMode(folder / "journal.log"), 0600u);
}

TEST(ShowJournalFileStore, AppendsToTheJournalOfAnEarlierRun) {
  testsupport::TemporaryFolder temporary;
  writeText(temporary.path() / "journal.log", "earlier\n");
  fs::permissions(temporary.path() / "journal.log", fs::perms(0640));
  {
    ShowJournalFileStore store(temporary.path(), ShowJournalFileStore::RetentionPolicy::default_());
    store.append({line("later")});
  }
  EXPECT_EQ(readText(temporary.path() / "journal.log"),
            "earlier\n2026-03-01T18:04:05.123Z [INFO] later\n");
  EXPECT_EQ(testsupport::fileMode(temporary.path() / "journal.log"),
            0640u);  // existing files keep their mode
}

TEST(ShowJournalFileStore, RotatesOnlyWhenTheBatchWouldPassTheLimit) {
  struct Case {
    std::size_t batch;
    bool rotates;
  };
  const Case cases[] = {{242'880, false}, {242'881, true}, {300'000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.batch);
    testsupport::TemporaryFolder temporary;
    const fs::path active = temporary.path() / "journal.log";
    writeText(active, "");
    fs::resize_file(active, 5'000'000);
    ShowJournalFileStore store(temporary.path(), ShowJournalFileStore::RetentionPolicy::default_());
    store.append(batchOfSize(c.batch));
    if (c.rotates) {
      const std::vector<std::string> rotated = rotatedNames(temporary.path());
      ASSERT_EQ(rotated.size(), 1u);
      EXPECT_EQ(rotationNumbers(temporary.path()), std::vector<int>{1});
      EXPECT_EQ(fs::file_size(temporary.path() / rotated[0]), 5'000'000u);
      EXPECT_EQ(fs::file_size(active), c.batch);
    } else {
      EXPECT_TRUE(rotatedNames(temporary.path()).empty());
      EXPECT_EQ(fs::file_size(active), 5'000'000u + c.batch);
    }
  }
}

TEST(ShowJournalFileStore, AnOversizedBatchGoesWholeIntoAnEmptyFileAndTheNextOneRotates) {
  testsupport::TemporaryFolder temporary;
  const fs::path active = temporary.path() / "journal.log";
  ShowJournalFileStore store(temporary.path(), ShowJournalFileStore::RetentionPolicy::default_());
  store.append(batchOfSize(6 * 1024 * 1024));
  EXPECT_EQ(fs::file_size(active), 6u * 1024 * 1024);
  EXPECT_TRUE(rotatedNames(temporary.path()).empty());

  store.append({line("next")});
  const std::vector<std::string> rotated = rotatedNames(temporary.path());
  ASSERT_EQ(rotated.size(), 1u);
  EXPECT_EQ(fs::file_size(temporary.path() / rotated[0]), 6u * 1024 * 1024);
  EXPECT_EQ(readText(active), "2026-03-01T18:04:05.123Z [INFO] next\n");
}

TEST(ShowJournalFileStore, KeepsTheNineNewestRotatedFiles) {
  testsupport::TemporaryFolder temporary;
  const fs::path folder = temporary.path();
  const auto base = fs::file_time_type::clock::now() - 10h;
  // Other journals in the folder count as rotated files; anything else is left alone.
  writeText(folder / "notes.log", "old notes\n");
  fs::last_write_time(folder / "notes.log", base - 1h);
  writeText(folder / ".hidden.log", "");
  fs::last_write_time(folder / ".hidden.log", base - 2h);
  writeText(folder / "notes.txt", "");
  fs::last_write_time(folder / "notes.txt", base - 2h);
  fs::create_directory(folder / "archive.log");
  fs::last_write_time(folder / "archive.log", base - 2h);

  // Every batch is over the limit, so each append after the first rotates.
  ShowJournalFileStore store(folder, ShowJournalFileStore::RetentionPolicy{10, 10});
  for (int append = 1; append <= 12; ++append) {
    store.append({line("batch " + std::to_string(append))});
    // Dates that order the rotated files, as a long run's would.
    fs::last_write_time(folder / "journal.log", base + append * 1min);
    const int rotations = append - 1;
    if (rotations <= 8) {
      EXPECT_TRUE(fs::exists(folder / "notes.log")) << rotations;
    } else {
      EXPECT_FALSE(fs::exists(folder / "notes.log")) << rotations;
    }
  }
  EXPECT_EQ(rotationNumbers(folder), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(readText(folder / "journal.log"), "2026-03-01T18:04:05.123Z [INFO] batch 12\n");
  EXPECT_TRUE(fs::exists(folder / ".hidden.log"));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  EXPECT_TRUE(fs::is_directory(folder / "archive.log"));
}

TEST(ShowJournalFileStore, ReportsTheFirstFailureAndTheRecoveryOnce) {
  testsupport::TemporaryFolder temporary;
  const fs::path blocker = temporary.path() / "blocker";
  writeText(blocker, "a file where the folder should be");
  ShowJournalFileStore store(blocker / "Logs", ShowJournalFileStore::RetentionPolicy::default_());

  testsupport::StandardErrorCapture capture;
  EXPECT_THROW(store.append({line("lost 1")}), SystemError);
  EXPECT_THROW(store.append({line("lost 2")}), SystemError);
  fs::remove(blocker);
  store.append({line("kept 1")});
  store.append({line("kept 2")});
  const std::string logged = capture.finish();

  const auto count = [&logged](const std::string& text) {
    std::size_t found = 0;
    for (std::size_t at = logged.find(text); at != std::string::npos;
         at = logged.find(text, at + 1))
      ++found;
    return found;
  };
  EXPECT_EQ(count("[diagnostics] error: Show journal could not write to its file: "), 1u)
      << logged;
  EXPECT_EQ(count("[diagnostics] notice: Show journal writing resumed\n"), 1u) << logged;
  // The reason is told as it is: a path is no secret.
  EXPECT_EQ(logged.find("<private:"), std::string::npos) << logged;
  EXPECT_NE(logged.find("blocker"), std::string::npos) << logged;
  EXPECT_EQ(readText(blocker / "Logs" / "journal.log"),
            "2026-03-01T18:04:05.123Z [INFO] kept 1\n2026-03-01T18:04:05.123Z [INFO] kept 2\n");
}

}  // namespace
}  // namespace journal_file_store_test
}  // namespace vorlantic
