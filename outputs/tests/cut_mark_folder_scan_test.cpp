#include "outputs/recording/cut_mark_folder_scan.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "platform/tests/test_support.h"

namespace vorlantic::cut_mark_folder_scan_test {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path, const std::string& bytes = "movie") {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string sidecar(const std::string& recordingFileName, double markSeconds) {
  RecordingCutMarks marks(recordingFileName);
  marks.add(markSeconds);
  return RecordingCutMarks::encode(marks);
}

std::vector<std::string> names(const std::vector<MarkedRecording>& list) {
  std::vector<std::string> result;
  for (const MarkedRecording& r : list) result.push_back(r.recordingURL.filename().string());
  return result;
}

TEST(CutMarkFolderScan, MoviesWithTheirSidecars) {
  struct Case {
    std::string title;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::vector<std::string> listed;
    std::vector<std::size_t> markCounts;
  };
  const std::string valid = sidecar("Finale.mov", 10);
  const std::vector<Case> cases = {
      {"a movie and its sidecar",
       {{"Finale.mov", "m"}, {"Finale.cutmarks.json", valid}},
       {"Finale.mov"},
       {1}},
      {"a sidecar that is not JSON",
       {{"Finale.mov", "m"}, {"Finale.cutmarks.json", "{oops"}},
       {"Finale.mov"},
       {0}},
      {"a sidecar naming another movie",
       {{"Finale.mov", "m"}, {"Show.cutmarks.json", valid}},
       {"Finale.mov"},
       {1}},
      {"a sidecar without its movie", {{"Show.cutmarks.json", valid}}, {}, {}},
      {"names the second pass takes or leaves",
       {{"Finale.MOV", "m"},
        {".Hidden.mov", "m"},
        {"Clip.mp4", "m"},
        {"Notes.cutmarks.JSON", valid}},
       {"Finale.MOV"},
       {0}},
      {"a sidecar may name an mp4",
       {{"Clip.mp4", "m"}, {"Clip.cutmarks.json", sidecar("Clip.mp4", 3)}},
       {"Clip.mp4"},
       {1}},
      {"a sidecar's name that leaves the folder is not followed",
       {{"Show.cutmarks.json", sidecar("../Outside.mov", 4)}},
       {},
       {}},
  };
  for (const Case& c : cases) {
    testsupport::TemporaryFolder root;
    const fs::path folder = root.path() / "Recordings";
    fs::create_directory(folder);
    touch(root.path() / "Outside.mov");
    for (const auto& [name, content] : c.files) touch(folder / name, content);
    const auto list = CutMarkFolderScan::recordings(folder);
    EXPECT_EQ(names(list), c.listed) << c.title;
    for (std::size_t i = 0; i < list.size() && i < c.markCounts.size(); ++i)
      EXPECT_EQ(list[i].marks.marks.size(), c.markCounts[i]) << c.title;
    for (const auto& [name, content] : c.files)
      EXPECT_TRUE(fs::exists(folder / name)) << c.title << ": " << name << " stays";
  }
}

TEST(CutMarkFolderScan, TheFirstSidecarInListingOrderWins) {
  testsupport::TemporaryFolder folder;
  touch(folder.path() / "Finale.mov");
  touch(folder.path() / "A.cutmarks.json", sidecar("Finale.mov", 1));
  RecordingCutMarks two("Finale.mov");
  two.add(1);
  two.add(2);
  touch(folder.path() / "Finale.cutmarks.json", RecordingCutMarks::encode(two));
  const auto list = CutMarkFolderScan::recordings(folder.path());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].marks.marks.size(), 1u);
  EXPECT_EQ(list[0].recordingURL, folder.path() / "Finale.mov");
}

TEST(CutMarkFolderScan, AFolderNamedLikeAMovieAndAnUnreadableFolderGiveNothing) {
  testsupport::TemporaryFolder folder;
  fs::create_directory(folder.path() / "Clips.mov");
  EXPECT_TRUE(CutMarkFolderScan::recordings(folder.path()).empty());
  EXPECT_TRUE(CutMarkFolderScan::recordings(folder.path() / "missing").empty());
}

TEST(CutMarkFolderScan, NewestFirst) {
  testsupport::TemporaryFolder folder;
  // Made in the order 09:00, 10:00, 11:00 under names that list otherwise.
  for (const std::string name : {"C.mov", "A.mov", "B.mov"}) {
    touch(folder.path() / name);
    // A birth time cannot be set, only waited for: each file is made a little later.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto list = CutMarkFolderScan::recordings(folder.path());
  EXPECT_EQ(names(list), (std::vector<std::string>{"B.mov", "A.mov", "C.mov"}));
  EXPECT_GT(list[0].createdAt, std::chrono::system_clock::time_point{});
}

}  // namespace
}  // namespace vorlantic::cut_mark_folder_scan_test
