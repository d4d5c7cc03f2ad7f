#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/main_queue.h"
#include "platform/testing/temporary_folder.h"
#include "sources/replay/replay_library_controller.h"

namespace vorlantic {
namespace replay_library_test {

struct ReplayLibrary : ::testing::Test {
  testsupport::TemporaryFolder folder{"replay-library"};
  ReplayLibraryController library;
  int selectionChanges = 0;
  int clipsChanges = 0;
  Uuid bucketA = Uuid::random();
  Uuid bucketB = Uuid::random();
  std::vector<ReplayBucketDefinition> buckets{{bucketA, "A"}, {bucketB, "B"}};

  ReplayLibrary() {
    library.selectionDidChange = [this] { ++selectionChanges; };
    library.clipsDidChange = [this] { ++clipsChanges; };
  }

  ReplayClip clip(const Uuid& bucket, const std::string& name) {
    ReplayClip made;
    made.id = Uuid::random();
    made.bucketID = bucket;
    made.url = folder.path() / name;
    made.durationSeconds = 10;
    std::ofstream(made.url) << "movie";
    return made;
  }
  void counted(int selection, int clips) {
    EXPECT_EQ(selectionChanges, selection);
    EXPECT_EQ(clipsChanges, clips);
    selectionChanges = 0;
    clipsChanges = 0;
  }
};

TEST_F(ReplayLibrary, ResolvesBucketsAndStepsThroughClips) {
  EXPECT_FALSE(library.resolvedBucketID({}));
  EXPECT_FALSE(library.selectAdjacentClip(1, {}));
  const auto a1 = clip(bucketA, "a1.mp4"), a2 = clip(bucketA, "a2.mp4"),
             a3 = clip(bucketA, "a3.mp4");
  library.setClipsByBucketID({{bucketA, {a1, a2, a3}}});
  EXPECT_EQ(library.resolvedBucketID(buckets), bucketA);

  struct Step {
    std::int64_t offset;
    Uuid expected;
    int selectionCallbacks;
  };
  // With nothing selected the first clip counts as current.
  const Step steps[] = {{1, a2.id, 1}, {-1, a1.id, 1}, {-1, a1.id, 0}, {10, a3.id, 1}};
  for (const Step& step : steps) {
    const auto selected = library.selectAdjacentClip(step.offset, buckets);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->id, step.expected);
    counted(step.selectionCallbacks, 0);
  }
  EXPECT_FALSE(library.canMove(a1, -1));
  EXPECT_FALSE(library.canMove(a3, 1));
  EXPECT_TRUE(library.canMove(a2, 1));

  library.selectBucket(bucketB);
  EXPECT_EQ(library.resolvedBucketID(buckets), bucketB);
  EXPECT_FALSE(library.selectedClipID());
  counted(1, 1);
  EXPECT_FALSE(library.selectedClip(bucketB));
}

TEST_F(ReplayLibrary, AddsSelectingQuietlyAndClearsEvenAnEmptyBucket) {
  const auto a1 = clip(bucketA, "a1.mp4");
  library.add(a1);
  EXPECT_EQ(library.selectedClipID(), a1.id);
  counted(0, 1);
  library.clear(bucketB);  // absent
  EXPECT_FALSE(library.selectedClipID());
  counted(1, 1);
  library.clear(bucketA);
  counted(1, 1);
  library.waitForBackgroundWork();
  EXPECT_FALSE(std::filesystem::exists(a1.url));
}

TEST_F(ReplayLibrary, KeepsAPlayingFileUntilItStopsPlaying) {
  const auto a1 = clip(bucketA, "a1.mp4"), a2 = clip(bucketA, "a2.mp4");
  library.setClipsByBucketID({{bucketA, {a1, a2}}});
  library.setFilesPlaying({a1.url, a2.url});
  library.delete_(a1);
  counted(1, 1);
  EXPECT_EQ(library.clips(bucketA).size(), 1u);
  library.waitForBackgroundWork();
  EXPECT_TRUE(std::filesystem::exists(a1.url));
  library.setFilesPlaying({a1.url});
  library.waitForBackgroundWork();
  EXPECT_TRUE(std::filesystem::exists(a1.url));
  library.setFilesPlaying({});
  library.waitForBackgroundWork();
  EXPECT_FALSE(std::filesystem::exists(a1.url));
  EXPECT_TRUE(std::filesystem::exists(a2.url));
}

TEST_F(ReplayLibrary, RemovesOnlyFilesNeverFolders) {
  std::filesystem::create_directories(folder.path() / "sub" / "inner");
  std::ofstream(folder.path() / "sub" / "inner" / "kept.mp4") << "movie";
  std::filesystem::create_directories(folder.path() / "empty");
  for (const auto& path : {folder.path() / "sub", folder.path() / "empty", folder.path() / ".."})
    ReplayLibraryController::removeClipFile(path);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "sub" / "inner" / "kept.mp4"));
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "empty"));
}

TEST_F(ReplayLibrary, MovesWithinAndBetweenBuckets) {
  const auto a1 = clip(bucketA, "a1.mp4"), a2 = clip(bucketA, "a2.mp4"),
             b1 = clip(bucketB, "b1.mp4");
  library.setClipsByBucketID({{bucketA, {a1, a2}}, {bucketB, {b1}}});

  library.move(a1, bucketA);  // already there
  counted(0, 0);
  library.move(a1.id, b1.id, false, bucketA);  // the target is in another bucket
  counted(0, 0);
  EXPECT_EQ(library.clips(bucketA)[0].id, a1.id);
  library.move(a1.id, a2.id, true, bucketA);
  counted(0, 1);
  EXPECT_EQ(library.clips(bucketA)[1].id, a1.id);
  library.move(a1, -1);
  counted(0, 1);
  EXPECT_EQ(library.clips(bucketA)[0].id, a1.id);

  library.selectClip(a1.id);
  counted(1, 0);
  library.move(a1, bucketB);
  counted(1, 1);
  EXPECT_FALSE(library.selectedClipID());
  ASSERT_EQ(library.clips(bucketB).size(), 2u);
  EXPECT_EQ(library.clips(bucketB)[1].bucketID, bucketB);

  library.discardBuckets({{bucketA, "A"}});
  EXPECT_TRUE(library.clips(bucketB).empty());
}

TEST_F(ReplayLibrary, RetrimsOnlyWhatChanges) {
  const auto a1 = clip(bucketA, "a1.mp4");
  library.setClipsByBucketID({{bucketA, {a1}}});
  const auto same = library.retrim(a1.id, [](const ReplayClip& c) { return c; });
  EXPECT_FALSE(same);
  counted(0, 0);
  const auto trimmed = library.retrim(a1.id, [](const ReplayClip& c) {
    return ReplayTrimEdit{ReplayTrimEdit::SetIn{2}}.applied(c);
  });
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->trimStartSeconds, 2.0);
  counted(1, 1);  // it is the bucket's selected clip (its first)
}

TEST_F(ReplayLibrary, MakesEachThumbnailOnceFromTheClipsMovie) {
  const auto movie = folder.path() / "clip.mp4";
  const std::string command = "ffmpeg -v error -f lavfi -i testsrc=size=640x360:rate=25 -t 3 '" +
                              movie.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "ffmpeg makes the movie";
  ReplayClip made;
  made.id = Uuid::random();
  made.bucketID = bucketA;
  made.url = movie;
  made.durationSeconds = 3;
  const auto thumbnail = library.thumbnail(made);
  EXPECT_EQ(library.thumbnail(made).get(), thumbnail.get());
  EXPECT_TRUE(MainQueue::shared().runUntil([&] { return thumbnail->image().get().has_value(); },
                                           std::chrono::seconds(30)));
  const auto image = thumbnail->image().get();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 320);
  EXPECT_EQ(image->height(), 180);
}

}  // namespace replay_library_test
}  // namespace vorlantic
