#include "app/services/issue_report/issue_report_gatherer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "platform/testing/temporary_folder.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

void writeGatherFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string readGatherFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void setAge(const fs::path& path, Clock::time_point now, std::chrono::seconds age) {
  fs::last_write_time(path, std::chrono::file_clock::from_sys(now - age));
}

// What unzip finds in the archive, one entry a line.
std::set<std::string> archiveEntries(const fs::path& archive) {
  const std::string command = "/usr/bin/unzip -Z1 '" + archive.string() + "'";
  std::set<std::string> entries;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return entries;
  std::array<char, 4096> line{};
  while (std::fgets(line.data(), line.size(), pipe) != nullptr) {
    std::string entry(line.data());
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
    entries.insert(entry);
  }
  ::pclose(pipe);
  return entries;
}

std::string unzipped(const fs::path& archive, const std::string& entry) {
  const std::string command = "/usr/bin/unzip -p '" + archive.string() + "' '" + entry + "'";
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  std::array<char, 4096> chunk{};
  std::size_t count = 0;
  while ((count = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
    text.append(chunk.data(), count);
  ::pclose(pipe);
  return text;
}

class IssueReportGathering : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder root{"issue-gather"};
  const Clock::time_point now = Clock::now();
  IssueReportSources sources() const {
    IssueReportSources sources;
    sources.journalDirectory = root.path() / "journal";
    sources.diagnosticsDirectory = root.path() / "diagnostics";
    sources.crashReportsDirectory = root.path() / "crashes";
    sources.now = [this] { return now; };
    sources.writeSystemLog = [](const fs::path& file) {
      writeGatherFile(file, "system log line\n");
    };
    return sources;
  }
  fs::path scratch() const { return root.path() / "scratch"; }
  std::string top() const { return "Vorlantic Report " + IssueReportGatherer::stamp(now) + "/"; }
};

TEST_F(IssueReportGathering, ADraftWithNothingIncludedStillGivesAReportAndAnArchive) {
  const IssueReportDraft draft{"\n  It froze  \n", "  Not An Address ", {}, {}};
  const IssueReportPackage package =
      IssueReportGatherer::gather(draft, "summary", sources(), scratch());
  EXPECT_TRUE(package.itemBytes.empty());
  EXPECT_EQ(package.screenshotBytes, 0);
  EXPECT_EQ(package.archive, scratch() / (top().substr(0, top().size() - 1) + ".zip"));
  EXPECT_EQ(package.archiveBytes, static_cast<std::int64_t>(fs::file_size(package.archive)));
  EXPECT_EQ(archiveEntries(package.archive), (std::set<std::string>{top(), top() + "report.txt"}));
  EXPECT_EQ(unzipped(package.archive, top() + "report.txt"),
            "From:   Not An Address \n\nIt froze\n");
}

TEST_F(IssueReportGathering, TakesOnlyTheFilesItsRulesAllowAndNeverFollowsALink) {
  const fs::path key = root.path() / "secret.key";
  writeGatherFile(key, "private key");
  const fs::path journal = root.path() / "journal";
  writeGatherFile(journal / "2026-12-17.log", "journal one\n");
  writeGatherFile(journal / "2026-12-16.log", "journal two\n");
  writeGatherFile(journal / "upper.LOG", "no");
  writeGatherFile(journal / "journal.running", "no");
  writeGatherFile(journal / ".hidden.log", "no");
  writeGatherFile(journal / "folder.log" / "inner.log", "no");
  fs::create_symlink(key, journal / "key.log");
  const fs::path diagnostics = root.path() / "diagnostics";
  writeGatherFile(diagnostics / "metrickit-ab.json", "{}");
  writeGatherFile(diagnostics / "note.txt", "no");
  const fs::path crashes = root.path() / "crashes";
  for (const char* name : {"Vorlantic-recent.crash", "Vorlantic-edge.crash", "Vorlantic-old.crash",
                           "Other-recent.crash", "Vorlantic Plug-in Scanner-1.crash"})
    writeGatherFile(crashes / name, name);
  fs::create_symlink(key, crashes / "Vorlantic-link.crash");
  setAge(diagnostics / "metrickit-ab.json", now, std::chrono::seconds(90 * 86400));
  setAge(crashes / "Vorlantic-edge.crash", now, std::chrono::seconds(2'592'000));
  setAge(crashes / "Vorlantic-old.crash", now, std::chrono::seconds(2'592'001));
  const fs::path png = root.path() / "Shot.PNG";
  const fs::path jpeg = root.path() / "other.jpeg";
  writeGatherFile(png, std::string(1000, 'p'));
  writeGatherFile(jpeg, std::string(24, 'j'));

  const IssueReportDraft draft{"It froze",
                               "ann@example.com",
                               {png, jpeg},
                               {IssueReportItem::journal, IssueReportItem::log,
                                IssueReportItem::crashes, IssueReportItem::summary}};
  const IssueReportPackage package =
      IssueReportGatherer::gather(draft, "the summary\n", sources(), scratch());

  const std::string t = top();
  EXPECT_EQ(
      archiveEntries(package.archive),
      (std::set<std::string>{
          t, t + "report.txt", t + "summary.txt", t + "journal/", t + "journal/2026-12-16.log",
          t + "journal/2026-12-17.log", t + "log/", t + "log/vorlantic-unified-log.txt",
          t + "crashes/", t + "crashes/metrickit-ab.json", t + "crashes/Vorlantic-recent.crash",
          t + "crashes/Vorlantic-edge.crash", t + "crashes/Vorlantic Plug-in Scanner-1.crash",
          t + "screenshots/", t + "screenshots/screenshot-1.png",
          t + "screenshots/screenshot-2.jpeg"}));
  const std::map<IssueReportItem, std::int64_t> bytes{
      {IssueReportItem::summary, 12},
      {IssueReportItem::journal, 24},
      {IssueReportItem::log, 16},
      {IssueReportItem::crashes,
       2 + 22 + 20 +
           static_cast<std::int64_t>(std::string("Vorlantic Plug-in Scanner-1.crash").size())}};
  EXPECT_EQ(package.itemBytes, bytes);
  EXPECT_EQ(package.screenshotBytes, 1024);
  EXPECT_EQ(unzipped(package.archive, t + "report.txt"), "From: ann@example.com\n\nIt froze\n");
  EXPECT_EQ(unzipped(package.archive, t + "screenshots/screenshot-1.png"), std::string(1000, 'p'));

  // A second gathering in the same second replaces the first.
  fs::remove(journal / "2026-12-16.log");
  const IssueReportPackage again =
      IssueReportGatherer::gather(draft, "the summary\n", sources(), scratch());
  EXPECT_EQ(again.folder, package.folder);
  EXPECT_EQ(again.itemBytes.at(IssueReportItem::journal), 12);
  EXPECT_FALSE(archiveEntries(again.archive).contains(t + "journal/2026-12-16.log"));
}

TEST_F(IssueReportGathering, MissingSourcesGiveNothingAndAFailedLogGivesItsFallback) {
  const struct {
    const char* label;
    std::function<void(const fs::path&)> writer;
  } logs[] = {
      {"throws", [](const fs::path&) { throw std::runtime_error("no journal"); }},
      // A hanging export, cut short here so the test need not wait its real three minutes.
      {"hangs", [](const fs::path& file) { ProcessRunner::run("/bin/sleep", {"60"}, 0.2, file); }},
      {"exits 1", [](const fs::path& file) { ProcessRunner::run("/bin/false", {}, 30, file); }},
  };
  for (const auto& log : logs) {
    IssueReportSources s = sources();
    s.writeSystemLog = log.writer;
    const IssueReportDraft draft{
        "x",
        "a@b.co",
        {},
        {IssueReportItem::journal, IssueReportItem::log, IssueReportItem::crashes}};
    const IssueReportPackage package = IssueReportGatherer::gather(draft, "", s, scratch());
    EXPECT_EQ(package.itemBytes.at(IssueReportItem::journal), 0) << log.label;
    EXPECT_EQ(package.itemBytes.at(IssueReportItem::crashes), 0) << log.label;
    EXPECT_FALSE(fs::exists(package.folder / "journal")) << log.label;
    EXPECT_FALSE(fs::exists(package.folder / "crashes")) << log.label;
    EXPECT_EQ(readGatherFile(package.folder / "log/vorlantic-unified-log.txt"),
              "The system log could not be read.\n")
        << log.label;
    EXPECT_EQ(package.itemBytes.at(IssueReportItem::log), 34) << log.label;
  }
}

TEST_F(IssueReportGathering, ScreenshotsMustBeImagesOfAtMostTenMebibytes) {
  const auto make = [&](const std::string& name, std::uintmax_t size) {
    const fs::path path = root.path() / name;
    writeGatherFile(path, "");
    fs::resize_file(path, size);
    return path;
  };
  const struct {
    fs::path file;
    std::optional<IssueReportGatherError> expected;
  } cases[] = {
      {make("exact.jpg", 10'485'760), std::nullopt},
      {make("over.png", 10'485'761), IssueReportGatherError::screenshotTooLarge("over.png")},
      {make("moving.gif", 10), IssueReportGatherError::screenshotNotAnImage("moving.gif")},
      {make("noextension", 10), IssueReportGatherError::screenshotNotAnImage("noextension")},
  };
  for (const auto& c : cases) {
    std::optional<IssueReportGatherError> thrown;
    try {
      IssueReportGatherer::gather({"x", "a@b.co", {c.file}, {}}, "", sources(), scratch());
    } catch (const IssueReportGatherError& error) {
      thrown = error;
    }
    EXPECT_EQ(thrown, c.expected) << c.file;
  }
}

TEST(IssueReportScratch, MakesAPrivateFolderAndRefusesALinkInItsPlace) {
  testsupport::TemporaryFolder temporary("issue-scratch");
  const char* saved = std::getenv("TMPDIR");
  const std::optional<std::string> previous =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("TMPDIR", temporary.path().c_str(), 1);
  const fs::path base = temporary.path() / "Vorlantic Issue Report";

  fs::create_directory(base);
  fs::permissions(base, fs::perms(0755));
  const fs::path scratch = IssueReportScratch::make();
  EXPECT_EQ(scratch.parent_path(), base);
  EXPECT_EQ(fs::status(base).permissions() & fs::perms::all, fs::perms(0700));
  EXPECT_NE(IssueReportScratch::make(), scratch);

  fs::remove_all(base);
  fs::create_directory(temporary.path() / "elsewhere");
  fs::create_directory_symlink(temporary.path() / "elsewhere", base);
  EXPECT_THROW(IssueReportScratch::make(), SystemError);
  EXPECT_TRUE(fs::is_empty(temporary.path() / "elsewhere"));

  if (previous)
    ::setenv("TMPDIR", previous->c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

// Bytes that zip cannot shrink, so the archive grows one byte with each byte of the file.
void writeIncompressible(const fs::path& path, std::int64_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  std::vector<char> block(1 << 20);
  for (std::int64_t left = size; left > 0;) {
    for (std::size_t i = 0; i < block.size(); i += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::memcpy(block.data() + i, &state, 8);
    }
    const auto count = static_cast<std::streamsize>(
        std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size())));
    file.write(block.data(), count);
    left -= count;
  }
}

TEST_F(IssueReportGathering, AnArchiveOfExactlyFiftyMebibytesIsKeptAndOneByteMoreIsRefused) {
  const fs::path log = root.path() / "journal" / "2026-12-17.log";
  const IssueReportDraft draft{"It froze", "", {}, {IssueReportItem::journal}};
  const auto gatherWith = [&](std::int64_t size) {
    writeIncompressible(log, size);
    return IssueReportGatherer::gather(draft, "", sources(), scratch());
  };
  // The archive's size, also when it was refused (it is then left in the scratch folder).
  const fs::path archive = scratch() / (top().substr(0, top().size() - 1) + ".zip");
  const auto archivedWith = [&](std::int64_t size) -> std::int64_t {
    try {
      return gatherWith(size).archiveBytes;
    } catch (const IssueReportGatherError&) {
      return static_cast<std::int64_t>(fs::file_size(archive));
    }
  };
  constexpr std::int64_t limit = IssueReportLimits::maximumArchiveBytes;
  // The archive's own bytes (headers, names, the report) are found by gathering; the file
  // is then sized to fill the archive to the byte (zip's headers grow by a few bytes past
  // some sizes, so it may take more than one step).
  std::int64_t size = limit - 64 * 1024;
  std::int64_t archived = archivedWith(size);
  for (int step = 0; step < 6 && archived != limit; ++step) {
    size += limit - archived;
    archived = archivedWith(size);
  }
  ASSERT_EQ(archived, limit);
  const IssueReportPackage exact = gatherWith(size);
  EXPECT_EQ(exact.archiveBytes, limit);
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(exact.archive)), limit);
  try {
    gatherWith(size + 1);
    ADD_FAILURE() << "an archive over the limit was kept";
  } catch (const IssueReportGatherError& error) {
    EXPECT_EQ(error.kind(), IssueReportGatherError::Kind::tooLarge);
  }
}

}  // namespace
}  // namespace vorlantic
