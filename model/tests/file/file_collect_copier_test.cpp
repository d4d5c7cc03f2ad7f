#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "model/file/show_collect_copier.h"
#include "model/file/show_collect_plan.h"
#include "model/show/show.h"
#include "platform/file_copy_engine.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace file_collect_copier_test {
namespace {

namespace fs = std::filesystem;
using Item = ShowCollectPlan::Item;
using testsupport::TemporaryFolder;

// Bytes that differ from one block to the next, so that a misplaced chunk shows.
std::string pattern(std::size_t bytes) {
  std::string text;
  text.reserve(bytes);
  for (std::size_t block = 0; text.size() < bytes; ++block)
    text += std::to_string(block) + std::string(4093, static_cast<char>('a' + block % 26));
  text.resize(bytes);
  return text;
}

// A destination folder and a source folder in one temporary folder.
struct Folders {
  TemporaryFolder root;
  std::string destination = (root.path() / "Saved").string();
  std::string sources = (root.path() / "Sources").string();

  Folders() {
    fs::create_directories(destination);
    fs::create_directories(sources);
  }
  std::string source(const std::string& name, const std::string& text) const {
    const std::string path = sources + "/" + name;
    testsupport::writeText(path, text);
    return path;
  }
  std::string mediaFolder() const { return destination + "/Media files"; }
  // Everything left in the destination folder.
  std::vector<std::string> leftInDestination() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(destination))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

ShowCollectPlan planOf(const Folders& folders, std::vector<Item> items) {
  ShowCollectPlan plan;
  plan.mediaFolder = folders.mediaFolder();
  plan.items = std::move(items);
  return plan;
}

struct Recorder {
  std::vector<ShowCollectProgress> reports;
  ShowCollectCopier::ProgressHandler handler() {
    return [this](const ShowCollectProgress& progress) { reports.push_back(progress); };
  }
};

ShowCollectCopyError copyFailure(const ShowCollectPlan& plan, std::optional<std::int64_t> available,
                                 const ShowCollectCancellation& cancellation,
                                 const ShowCollectCopier::ProgressHandler& progress) {
  try {
    ShowCollectCopier::copy(plan, available, cancellation, progress);
  } catch (const ShowCollectCopyError& error) {
    return error;
  }
  ADD_FAILURE() << "the copy succeeded";
  return ShowCollectCopyError::failed("none");
}

TEST(ShowCollectCopier, NeedsTheTotalAndAMarginOfFreeSpace) {
  const std::vector<std::pair<std::int64_t, std::int64_t>> required = {
      {0, 1'000'000'000},
      {10'000'000'000, 11'000'000'000},
      {20'000'000'019, 21'000'000'019},
      {20'000'000'020, 21'000'000'021},
      {100'000'000'000, 105'000'000'000},
      {std::numeric_limits<std::int64_t>::max() - 10, std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& [total, needed] : required)
    EXPECT_EQ(ShowCollectCopier::requiredBytes(total), needed) << total;

  const Folders folders;
  const ShowCollectPlan plan = planOf(
      folders, {Item::folder("Clips"),
                Item::file(folders.source("big.mov", "x"), "Clips/big.mov", 10'000'000'000)});
  const ShowCollectCancellation cancellation;
  Recorder recorder;
  EXPECT_EQ(copyFailure(plan, 10'900'000'000, cancellation, recorder.handler()),
            ShowCollectCopyError::notEnoughSpace(11'000'000'000, 10'900'000'000));
  EXPECT_TRUE(recorder.reports.empty());
  EXPECT_TRUE(folders.leftInDestination().empty());
}

TEST(ShowCollectCopier, CopiesEveryItemAndMovesTheFolderIntoPlace) {
  const Folders folders;
  const std::string big = pattern(20 * 1024 * 1024 + 3);
  const std::string a = folders.source("a.mov", big);
  const std::string b = folders.source("b.png", "png");
  const std::string empty = folders.source("empty.txt", "");
  ::chmod(b.c_str(), 0640);
  const ShowCollectPlan plan =
      planOf(folders, {Item::folder("Clips"), Item::folder("Clips/Day 2"),
                       Item::file(a, "Clips/Day 2/a.mov", static_cast<std::int64_t>(big.size())),
                       Item::file(b, "Clips/b.png", 3), Item::file(empty, "Clips/empty.txt", 0)});
  const ShowCollectCancellation cancellation;
  Recorder recorder;
  ShowCollectCopier::copy(plan, std::nullopt, cancellation, recorder.handler());

  EXPECT_EQ(folders.leftInDestination(), std::vector<std::string>{"Media files"});
  EXPECT_EQ(testsupport::readText(folders.mediaFolder() + "/Clips/Day 2/a.mov"), big);
  EXPECT_EQ(testsupport::readText(folders.mediaFolder() + "/Clips/b.png"), "png");
  EXPECT_EQ(testsupport::fileMode(folders.mediaFolder() + "/Clips/b.png"), 0640u);
  EXPECT_TRUE(fs::is_regular_file(folders.mediaFolder() + "/Clips/empty.txt"));

  // Each file is announced before it is copied, and the last report closes the run.
  std::vector<std::optional<std::string>> announced;
  for (const ShowCollectProgress& report : recorder.reports)
    if (announced.empty() || announced.back() != report.currentFile)
      announced.push_back(report.currentFile);
  EXPECT_EQ(announced, (std::vector<std::optional<std::string>>{"Clips/Day 2/a.mov", "Clips/b.png",
                                                                "Clips/empty.txt", std::nullopt}));
  const std::int64_t total = static_cast<std::int64_t>(big.size()) + 3;
  EXPECT_EQ(recorder.reports.front(), (ShowCollectProgress{0, total, 0, 3, "Clips/Day 2/a.mov"}));
  EXPECT_EQ(recorder.reports.back(), (ShowCollectProgress{total, total, 3, 3, std::nullopt}));
  for (std::size_t i = 1; i < recorder.reports.size(); ++i)
    EXPECT_LE(recorder.reports[i - 1].bytesDone, recorder.reports[i].bytesDone);
}

TEST(ShowCollectCopier, AnEmptyPlanMakesAnEmptyFolderAndReportsOnce) {
  const Folders folders;
  const ShowCollectCancellation cancellation;
  Recorder recorder;
  ShowCollectCopier::copy(planOf(folders, {}), std::nullopt, cancellation, recorder.handler());
  EXPECT_TRUE(fs::is_directory(folders.mediaFolder()));
  EXPECT_TRUE(fs::is_empty(folders.mediaFolder()));
  EXPECT_EQ(recorder.reports, (std::vector<ShowCollectProgress>{{0, 0, 0, 0, std::nullopt}}));
}

TEST(ShowCollectCopier, ACancelLeavesNothingBehind) {
  const Folders folders;
  const std::string big = folders.source("big.mov", pattern(24 * 1024 * 1024));
  const std::string small = folders.source("small.mov", "s");
  const ShowCollectPlan plan =
      planOf(folders, {Item::folder("Clips"), Item::file(small, "Clips/small.mov", 1),
                       Item::file(big, "Clips/big.mov", 24 * 1024 * 1024)});

  // Cancelled before anything, and when the big file starts.
  for (const std::string when : {"before", "during"}) {
    ShowCollectCancellation cancellation;
    if (when == "before") cancellation.cancel();
    Recorder recorder;
    const auto handler = [&](const ShowCollectProgress& progress) {
      recorder.reports.push_back(progress);
      if (when == "during" && progress.currentFile == "Clips/big.mov") cancellation.cancel();
    };
    EXPECT_EQ(copyFailure(plan, std::nullopt, cancellation, handler),
              ShowCollectCopyError::cancelled())
        << when;
    EXPECT_TRUE(folders.leftInDestination().empty()) << when;
    if (when == "during") {
      EXPECT_EQ(recorder.reports.back().filesDone, 1);
    }
  }
}

TEST(ShowCollectCopier, AFileThatCannotBeCopiedFailsTheRunNamingItsCopy) {
  const Folders folders;
  const std::string gone = folders.sources + "/gone.mov";
  const std::string fifo = folders.sources + "/pipe.mov";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = folders.sources + "/link.mov";
  fs::create_symlink(folders.source("target.mov", "t"), link);
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {gone, "Clips/gone.mov", "No such file or directory"},
      // A FIFO would block a reader until a writer came; it is refused unopened.
      {fifo, "Clips/pipe.mov", "It is not a regular file."},
      {link, "Clips/link.mov", "Too many levels of symbolic links"},
  };
  for (const auto& [source, destination, reason] : cases) {
    const ShowCollectPlan plan =
        planOf(folders, {Item::folder("Clips"),
                         Item::file(folders.source("first.mov", "1"), "Clips/first.mov", 1),
                         Item::file(source, destination, 1)});
    const ShowCollectCancellation cancellation;
    Recorder recorder;
    EXPECT_EQ(copyFailure(plan, std::nullopt, cancellation, recorder.handler()),
              ShowCollectCopyError::fileFailed(fs::path(destination).filename().string(), reason));
    EXPECT_TRUE(folders.leftInDestination().empty()) << destination;
  }
}

TEST(ShowCollectCopier, NeverReplacesAMediaFilesFolderThatAppearedMeanwhile) {
  const Folders folders;
  const ShowCollectPlan plan = planOf(
      folders, {Item::folder("Clips"), Item::file(folders.source("a.mov", "a"), "Clips/a.mov", 1)});
  const ShowCollectCancellation cancellation;
  const auto otherShow = [&](const ShowCollectProgress&) {
    if (fs::exists(folders.mediaFolder())) return;
    fs::create_directories(folders.mediaFolder());
  };
  const ShowCollectCopyError error = copyFailure(plan, std::nullopt, cancellation, otherShow);
  EXPECT_EQ(error.kind(), ShowCollectCopyError::Kind::failed);
  EXPECT_EQ(error.reason(), "File exists");
  EXPECT_EQ(folders.leftInDestination(), std::vector<std::string>{"Media files"});
  EXPECT_TRUE(fs::is_empty(folders.mediaFolder()));
}

TEST(ShowCollectCopier, FailsWithoutTheDestinationFolderAndNamesAHiddenStagingFolder) {
  const Folders folders;
  ShowCollectPlan plan = planOf(folders, {Item::folder("Clips")});
  const std::string first = ShowCollectCopier::stagingFolder(plan);
  const std::string second = ShowCollectCopier::stagingFolder(plan);
  EXPECT_NE(first, second);
  for (const std::string& staging : {first, second}) {
    EXPECT_EQ(fs::path(staging).parent_path(), fs::path(folders.destination));
    const std::string name = fs::path(staging).filename().string();
    const std::string prefix = ".Media files.partial-";
    ASSERT_EQ(name.size(), prefix.size() + 8) << name;
    EXPECT_TRUE(name.starts_with(prefix)) << name;
    EXPECT_TRUE(
        std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                    [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }))
        << name;
  }

  plan.mediaFolder = folders.destination + "/Not there/Media files";
  const ShowCollectCancellation cancellation;
  EXPECT_EQ(copyFailure(plan, std::nullopt, cancellation, [](const ShowCollectProgress&) {}),
            ShowCollectCopyError::failed("No such file or directory"));
}

TEST(ShowCollectCopier, TellsTheFreeSpaceOfAVolume) {
  const TemporaryFolder folder;
  const std::optional<std::int64_t> free = ShowCollectCopier::availableBytes(folder.path());
  ASSERT_TRUE(free.has_value());
  EXPECT_GE(*free, 0);
  EXPECT_FALSE(ShowCollectCopier::availableBytes((folder.path() / "not there").string()));
}

TEST(FileCopyEngine, EveryWayCopiesTheSameBytesAndReportsThem) {
  const TemporaryFolder folder;
  const std::string bytes = pattern(9 * 1024 * 1024 + 17);
  const std::string source = (folder.path() / "source.bin").string();
  testsupport::writeText(source, bytes);
  using Way = FileCopyEngine::Way;
  for (const Way way : {Way::clone, Way::kernelCopy, Way::readWrite}) {
    const std::string target =
        (folder.path() / ("copy" + std::to_string(static_cast<int>(way)))).string();
    std::int64_t last = -1;
    const auto result = FileCopyEngine::copy(
        source, target,
        [&](std::int64_t copied) {
          EXPECT_GE(copied, last);
          last = copied;
          return true;
        },
        way);
    EXPECT_EQ(result.error, 0) << FileCopyEngine::failureText(result);
    EXPECT_EQ(testsupport::readText(target), bytes);
    EXPECT_EQ(last, static_cast<std::int64_t>(bytes.size()));

    // A copy never replaces what is there.
    const auto again = FileCopyEngine::copy(
        source, target, [](std::int64_t) { return true; }, way);
    EXPECT_EQ(again.error, EEXIST);
    EXPECT_EQ(testsupport::readText(target), bytes);
  }
}

TEST(FileCopyEngine, AStoppedCopyRemovesItsTarget) {
  const TemporaryFolder folder;
  const std::string source = (folder.path() / "source.bin").string();
  testsupport::writeText(source, pattern(20 * 1024 * 1024));
  const std::string target = (folder.path() / "copy.bin").string();
  const auto result = FileCopyEngine::copy(
      source, target, [](std::int64_t copied) { return copied == 0; },
      FileCopyEngine::Way::kernelCopy);
  EXPECT_EQ(result.error, ECANCELED);
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace file_collect_copier_test
}  // namespace vorlantic
