#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/main_queue.h"
#include "platform/testing/temporary_folder.h"
#include "sources/replay/replay_library_controller.h"
#include "sources/replay/replay_sequence_controller.h"
#include "sources/replay/show_replay_buffer.h"
#include "sources/replay/show_replay_controller.h"

namespace vorlantic {
namespace show_replay_controller_test {

// A buffer whose captures wait until the test answers them.
class HeldBuffer final : public ShowReplayBuffer {
 public:
  struct Asked {
    std::int64_t seconds;
    Uuid into;
    std::function<void(ReplayCaptureResult)> completion;
  };
  std::vector<Asked> asked;
  std::optional<std::string> error;

  std::optional<std::string> captureError() const override { return error; }
  void setCaptureError(std::optional<std::string> text) override { error = std::move(text); }
  void capture(std::int64_t seconds, const Uuid& into, const Uuid&,
               const std::optional<std::string>&, const std::optional<std::filesystem::path>&, int,
               int, std::function<void(ReplayCaptureResult)> completion) override {
    asked.push_back({seconds, into, std::move(completion)});
  }
  std::string locationText(const std::filesystem::path& folder) const override {
    return "in " + folder.string();
  }
};

struct ShowReplay : ::testing::Test {
  testsupport::TemporaryFolder folder{"show-replay"};
  Show show = Show::new_(Uuid::random());
  std::shared_ptr<ReplayLibraryController> library = std::make_shared<ReplayLibraryController>();
  std::shared_ptr<HeldBuffer> buffer = std::make_shared<HeldBuffer>();
  std::vector<std::pair<JournalLevel, std::string>> journal;

  ShowReplay() {
    show.replay.ringDurationSeconds = 30;
    ShowInput replay;
    replay.id = Uuid::random();
    replay.source = ReplayInputSettings{(folder.path() / "clips").string()};
    show.inputs.push_back(replay);
  }

  // The held answers hold the controller, and so the buffer.
  ~ShowReplay() override { buffer->asked.clear(); }

  ShowReplayController controller() {
    ShowReplayController made;
    made.replayLibrary = library;
    made.replaySequences = std::make_shared<ReplaySequenceController>();
    made.replayOutput = buffer;
    made.environment.show = [this] { return show; };
    made.environment.showFolder = [] { return std::nullopt; };
    made.environment.journal = [this](JournalLevel level, std::string text) {
      journal.emplace_back(level, std::move(text));
    };
    return made;
  }

  ReplayClip clipFor(const HeldBuffer::Asked& asked, double duration, double shortfall) {
    ReplayClip clip;
    clip.id = Uuid::random();
    clip.bucketID = asked.into;
    clip.url = folder.path() / "clips" / (std::to_string(asked.seconds) + "s.mp4");
    clip.durationSeconds = duration;
    clip.shortfallSeconds = shortfall;
    return clip;
  }
};

TEST_F(ShowReplay, CapturesIntoTheCurrentBucketWithinTheRing) {
  show.replay.buckets.clear();
  controller().captureReplay(60);
  ASSERT_EQ(buffer->asked.size(), 1u);
  EXPECT_EQ(buffer->asked[0].seconds, 30) << "no more than the ring holds";
  EXPECT_EQ(buffer->asked[0].into, ReplayBucketDefinition::defaultBucketID());
  EXPECT_TRUE(library->isCapturing());

  buffer->error = "an older failure";
  buffer->asked[0].completion(clipFor(buffer->asked[0], 12.04, 17.96));
  EXPECT_FALSE(library->isCapturing());
  EXPECT_FALSE(buffer->error);
  // With no bucket left the clip keeps the one it was captured for.
  ASSERT_EQ(library->clips(ReplayBucketDefinition::defaultBucketID()).size(), 1u);
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].first, JournalLevel::info);
  EXPECT_EQ(journal[0].second,
            "Replay captured: 12.0s, 18.0s short of what was asked for \u2014 "
            "30s.mp4 in " +
                (folder.path() / "clips").string());
}

TEST_F(ShowReplay, RefusesAFourthCaptureWhileThreeAreWritten) {
  for (int i = 0; i < 4; ++i) controller().captureReplay(std::nullopt);
  ASSERT_EQ(buffer->asked.size(), 3u);
  EXPECT_EQ(library->activeCaptureCount(), 3);
  EXPECT_EQ(buffer->asked[0].seconds, show.replay.captureSeconds);
  buffer->asked[0].completion(ReplayCaptureFailure{"The disk is full."});
  EXPECT_EQ(buffer->error, "The disk is full.");
  EXPECT_EQ(journal.back(),
            std::make_pair(JournalLevel::notice, std::string("Replay capture failed")));
  EXPECT_TRUE(library->isCapturing());
  controller().captureReplay(std::nullopt);
  EXPECT_EQ(buffer->asked.size(), 4u) << "accepted once one ended";
}

TEST_F(ShowReplay, AClipWhoseBucketWentLandsInTheCurrentOne) {
  const Uuid first = Uuid::random(), second = Uuid::random();
  show.replay.buckets = {{first, "First"}, {second, "Second"}};
  library->selectBucket(second);
  controller().captureReplay(5);
  ASSERT_EQ(buffer->asked[0].into, second);
  show.replay.buckets = {{first, "First"}};
  buffer->asked[0].completion(clipFor(buffer->asked[0], 5, 0));
  EXPECT_EQ(library->clips(first).size(), 1u);
  EXPECT_EQ(journal.back().second.find("Replay captured: 5.0s \u2014 "), 0u);
}

TEST_F(ShowReplay, SavesInCallOrderAndLoadsIntoKnownBuckets) {
  const Uuid bucket = Uuid::random();
  show.replay.buckets = {{bucket, "Only"}};
  const auto clipFolder = controller().replayClipFolder(show);
  EXPECT_EQ(clipFolder, folder.path() / "clips" / show.id.string());
  std::filesystem::create_directories(clipFolder);
  std::vector<ReplayClip> made;
  for (int i = 0; i < 20; ++i) {
    ReplayClip clip;
    clip.id = Uuid::random();
    clip.bucketID = i == 0 ? Uuid::random() : bucket;  // the first one's bucket is gone
    clip.url = clipFolder / ("clip " + std::to_string(i) + ".mp4");
    clip.durationSeconds = 1;
    std::ofstream(clip.url) << "movie";
    made.push_back(clip);
    // Every change saves: the last save must hold every clip.
    library->add(clip);
    controller().saveReplayManifest();
  }
  library->manifestQueue().sync([] {});
  EXPECT_EQ(ReplayClipManifest::load(clipFolder).size(), 20u);

  auto reloaded = std::make_shared<ReplayLibraryController>();
  library = reloaded;
  library->selectClip(made[3].id);
  controller().loadReplayClips();
  EXPECT_TRUE(MainQueue::shared().runUntil([&] { return library->clips(bucket).size() == 20; },
                                           std::chrono::seconds(30)));
  const auto loaded = library->clips(bucket);
  EXPECT_TRUE(std::any_of(loaded.begin(), loaded.end(), [&](const ReplayClip& clip) {
    return clip.id == made[0].id;
  })) << "moved into the first bucket";
  EXPECT_FALSE(library->selectedClipID());
}

TEST(ShowReplayFacts, NameTheFirstReplayInputAndItsOverlay) {
  Show show = Show::new_(Uuid::random());
  EXPECT_FALSE(show.replayInputID());
  EXPECT_FALSE(show.isReplayOverlayOnAir());
  ShowInput first, second;
  first.id = Uuid::random();
  first.source = ReplayInputSettings{};
  second.id = Uuid::random();
  second.source = ReplayInputSettings{};
  show.inputs = {first, second};
  EXPECT_EQ(show.replayInputID(), first.id);
  show.inputs[0].overlayPlacement = InputOverlayPlacement{};
  EXPECT_FALSE(show.isReplayOverlayOnAir());
  show.inputs[0].overlayPlacement->isOnAir = true;
  EXPECT_TRUE(show.isReplayOverlayOnAir());
}

TEST(ShowReplayPlayback, PlaysAClipWithinItsTrim) {
  ReplayClip clip;
  clip.durationSeconds = 10;
  clip.trimStartSeconds = 12;
  clip.trimEndSeconds = 4;
  const auto played = ShowReplayController::playbackClip(clip);
  EXPECT_EQ(played.startSeconds, 10);
  EXPECT_EQ(played.durationSeconds, 0);
  EXPECT_EQ(played.fileDurationSeconds, 10);
  clip.trimStartSeconds = 2;
  clip.trimEndSeconds = std::nullopt;
  EXPECT_EQ(ShowReplayController::playbackClip(clip).durationSeconds, 8);
  EXPECT_EQ(ShowReplayController::playbackClip(clip).label, clip.label());
}

}  // namespace show_replay_controller_test
}  // namespace vorlantic
