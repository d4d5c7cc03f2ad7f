#include <gtest/gtest.h>

#include <chrono>

#include "model/document/show_document.h"
#include "model/tests/document_test_support.h"
#include "platform/main_queue.h"
#include "sources/framework/show_source_commands.h"
#include "sources/replay/replay_library_controller.h"
#include "sources/replay/replay_sequence_controller.h"
#include "sources/replay/show_replay_controller.h"
#include "video/program/program_cadence_engine.h"
#include "video/switcher_controller.h"

namespace vorlantic {
namespace show_replay_playback_test {

// What the controller tells the show's sources.
class RecordedSources final : public ShowSourceCommands {
 public:
  std::vector<ReplayPlaybackSequence> played;
  int stops = 0;
  std::vector<std::optional<ReplayPlaybackClip>> idle;

  std::shared_ptr<OperatorSourceRuntime> runtime(const Uuid&) const override { return nullptr; }
  void reloadOverlayPackage(const Uuid&) override {}
  void reloadWebPage(const Uuid&, bool) override {}
  void refreshImages(const Uuid&) override {}
  void showReplayIdle(const Uuid&, const std::optional<ReplayPlaybackClip>& clip) override {
    idle.push_back(clip);
  }
  void playReplay(const Uuid&, const ReplayPlaybackSequence& sequence) override {
    played.push_back(sequence);
  }
  void stopReplay(const Uuid&) override { ++stops; }
};

ShowInput inputNamed(std::string name, InputSourceSettings source = ImageInputSettings{}) {
  ShowInput made;
  made.id = Uuid::random();
  made.name = std::move(name);
  made.source = std::move(source);
  return made;
}

// The real switcher (without a cadence engine) over a real document, the real library and
// sequence controller; the sources are recorded.
struct ReplayPlayback : ::testing::Test {
  documenttesting::Harness harness;
  std::shared_ptr<ShowDocument> document = ShowDocument::make(harness.environment());
  ShowInput camera = inputNamed("Camera");
  ShowInput replay = inputNamed("Replay", ReplayInputSettings{});
  ShowInput composite = inputNamed("Picture in picture", CompositeInputSettings{});
  std::shared_ptr<SwitcherController> switcher;
  std::shared_ptr<ReplayLibraryController> library = std::make_shared<ReplayLibraryController>();
  std::shared_ptr<ReplaySequenceController> sequences =
      std::make_shared<ReplaySequenceController>();
  std::shared_ptr<RecordedSources> sources = std::make_shared<RecordedSources>();
  std::vector<std::pair<JournalLevel, std::string>> journal;
  std::vector<ShowInput> commits;
  std::vector<std::pair<std::optional<std::string>, bool>> deletionRequests;
  std::vector<std::pair<std::optional<ReplayBucketClearing>, bool>> clearRequests;
  int commandsSent = 0;
  std::vector<ReplayBucketDefinition> buckets;

  ReplayPlayback() {
    CompositeInputSettings layers;
    CompositeLayer layer;
    layer.inputID = replay.id;
    layers.layers.push_back(layer);
    composite.source = layers;
    Show show = document->show();
    show.inputs = {camera, replay, composite};
    show.replay.interClipFadeMilliseconds = 0;  // cuts: the switcher's state moves at once
    for (int i = 1; i <= 3; ++i) buckets.push_back({Uuid::random(), "Bucket " + std::to_string(i)});
    show.replay.buckets = buckets;
    document->setShow(show);
    switcher = SwitcherController::make(
        show.switcher, [](auto, auto) { return std::shared_ptr<ProgramCadenceEngine>(); });
    switcher->document = document;
    switcher->commandWasSent = [this](SwitcherCommandOrigin) { ++commandsSent; };
  }

  void change(const std::function<void(Show&)>& edit) {
    Show show = document->show();
    edit(show);
    document->setShow(show);
  }

  ShowReplayController controller() {
    ShowReplayController made;
    made.switcher = switcher;
    made.replayLibrary = library;
    made.replaySequences = sequences;
    made.sources = sources;
    made.environment.show = [this] { return document->show(); };
    made.environment.showFolder = [] { return std::nullopt; };
    made.environment.setPlaysAsOverlay = [this](bool on) {
      change([&](Show& show) { show.replay.playsAsOverlay = on; });
    };
    made.environment.setBuckets = [this](std::vector<ReplayBucketDefinition> list) {
      change([&](Show& show) { show.replay.buckets = std::move(list); });
    };
    made.environment.commitInputUpdate = [this](const ShowInput& input) {
      commits.push_back(input);
      return document->updateInput(input).has_value();
    };
    made.environment.requestLastReplayClipDeletion =
        [this](std::optional<std::string> name, bool asks, std::function<void()> action) {
          deletionRequests.emplace_back(name, asks);
          if (name && !asks) action();
        };
    made.environment.requestSelectedReplayClipDeletion =
        made.environment.requestLastReplayClipDeletion;
    made.environment.requestReplayBucketClear = [this](std::optional<ReplayBucketClearing> about,
                                                       bool asks, std::function<void()> action) {
      clearRequests.emplace_back(about, asks);
      if (!about || !asks) action();
    };
    made.environment.journal = [this](JournalLevel level, std::string text) {
      journal.emplace_back(level, std::move(text));
    };
    return made;
  }

  ReplayClip addClip(std::size_t bucket, int secondsAfter = 0, double duration = 4) {
    ReplayClip clip;
    clip.id = Uuid::random();
    clip.bucketID = document->show().replay.buckets.at(bucket).id;
    clip.url = "/clips/clip-" + clip.id.string() + ".mp4";
    clip.durationSeconds = duration;
    clip.capturedAt = Date(std::chrono::seconds(1'700'000'000 + secondsAfter));
    library->add(clip);
    return clip;
  }

  std::optional<Uuid> program() { return switcher->currentState().programInputID; }
  std::optional<Uuid> preview() { return switcher->currentState().previewInputID; }
  void putOnProgram(const Uuid& id) {
    switcher->send(SwitcherCommand::SelectPreview{id}, SwitcherCommandOrigin::operator_);
    switcher->send(SwitcherCommand::Cut{}, SwitcherCommandOrigin::operator_);
  }
};

TEST_F(ReplayPlayback, BuildsTheTransitionAndTheSequenceFromTheSettings) {
  struct Case {
    std::int64_t fadeMilliseconds;
    double speed;
    bool fades;
    double fadeSeconds, playedSpeed;
  };
  for (const Case& c : {Case{0, 1, false, 0, 1}, Case{-20, 0.1, false, 0, 0.25},
                        Case{500, 3.0, true, 0.5, 2.0}, Case{1, 0.25, true, 0.001, 0.25}}) {
    SCOPED_TRACE(c.fadeMilliseconds);
    Show show = document->show();
    show.replay.interClipFadeMilliseconds = c.fadeMilliseconds;
    show.replay.playbackSpeed = c.speed;
    const SwitcherCommand command = ShowReplayController::replayTransitionCommand(show);
    if (c.fades) {
      ASSERT_TRUE(command.as<SwitcherCommand::Fade>());
      EXPECT_EQ(command.as<SwitcherCommand::Fade>()->duration->milliseconds, c.fadeMilliseconds);
    } else {
      EXPECT_TRUE(command.as<SwitcherCommand::Cut>());
    }
    const ReplayPlaybackSequence made = ShowReplayController::sequence({}, show);
    EXPECT_DOUBLE_EQ(made.fadeSeconds, c.fadeSeconds);
    EXPECT_EQ(made.speed, c.playedSpeed);
  }
}

TEST_F(ReplayPlayback, PlayingTakesTheReplayInputToProgramAndItsEndTakesItBack) {
  putOnProgram(camera.id);
  const ReplayClip clip = addClip(0);
  controller().playSelectedReplayClip();
  ASSERT_EQ(sources->played.size(), 1u);
  EXPECT_EQ(sources->played[0].clips.at(0).id, clip.id);
  EXPECT_EQ(sequences->runningSequenceID(), sources->played[0].id);
  EXPECT_EQ(program(), replay.id);
  EXPECT_EQ(preview(), camera.id);

  // A second start while the replay input is on Program sends nothing.
  const int sent = commandsSent;
  controller().playSelectedReplayClip();
  EXPECT_EQ(commandsSent, sent);

  // A late end of the replaced sequence is ignored; the running one's end goes back.
  controller().replaySequenceDidFinish(sources->played[0].id);
  EXPECT_EQ(program(), replay.id);
  controller().replaySequenceDidFinish(sources->played[1].id);
  EXPECT_EQ(program(), camera.id);
  EXPECT_FALSE(sequences->isPlaying());
  EXPECT_FALSE(sequences->endedHoldingLastFrame());
}

TEST_F(ReplayPlayback, AnEndWithNothingOnPreviewHoldsTheLastFrame) {
  addClip(0);
  putOnProgram(replay.id);
  switcher->send(SwitcherCommand::SelectPreview{std::nullopt}, SwitcherCommandOrigin::operator_);
  controller().playSelectedReplayClip();
  const int sent = commandsSent;
  controller().replaySequenceDidFinish(sources->played.back().id);
  EXPECT_EQ(commandsSent, sent);
  EXPECT_EQ(program(), replay.id);
  EXPECT_TRUE(sequences->endedHoldingLastFrame());
  EXPECT_FALSE(sequences->isPlaying());
}

TEST_F(ReplayPlayback, AnEndAfterStoppingIsIgnored) {
  putOnProgram(camera.id);
  addClip(0);
  controller().playSelectedReplayClip();
  controller().stopReplayPlayback();
  EXPECT_EQ(sources->stops, 1);
  EXPECT_EQ(program(), replay.id) << "stopping leaves Program alone";
  controller().replaySequenceDidFinish(sources->played.back().id);
  EXPECT_EQ(program(), replay.id);
}

TEST_F(ReplayPlayback, PlaysEveryBucketInOrderAndOnlyBucketsOfTheShow) {
  const ReplayClip a = addClip(0), b = addClip(0), c = addClip(2);
  controller().playReplay(true);
  ASSERT_EQ(sources->played.size(), 1u);
  std::vector<Uuid> ids;
  for (const auto& clip : sources->played[0].clips) ids.push_back(clip.id);
  EXPECT_EQ(ids, (std::vector<Uuid>{a.id, b.id, c.id}));

  // A bucket no longer in the show plays nothing, though the library keeps its clips.
  const Uuid gone = buckets[2].id;
  change([&](Show& show) { show.replay.buckets.pop_back(); });
  controller().playReplayBucket(gone);
  EXPECT_EQ(sources->played.size(), 1u);
  library->setClipsByBucketID({});
  controller().playReplay(true);
  EXPECT_EQ(sources->played.size(), 1u);
}

TEST_F(ReplayPlayback, LeavingProgramStopsUnlessTheReplayIsStillInsideIt) {
  putOnProgram(camera.id);
  addClip(0);
  controller().playSelectedReplayClip();
  // Inside a composite on Program it still plays.
  putOnProgram(composite.id);
  controller().replayDidLeaveProgram();
  EXPECT_EQ(sources->stops, 0);
  EXPECT_TRUE(journal.empty());
  putOnProgram(camera.id);
  controller().replayDidLeaveProgram();
  EXPECT_EQ(sources->stops, 1);
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].second, "Replay stopped: it left Program");
  EXPECT_FALSE(sequences->isPlaying());
}

TEST_F(ReplayPlayback, ReachingProgramStartsTheSelectedClipOnlyWhenNothingPlays) {
  addClip(0);
  controller().replayDidEnterProgram();
  ASSERT_EQ(sources->played.size(), 1u);
  EXPECT_EQ(commandsSent, 0) << "nothing is taken";
  controller().startSelectedReplayClipForOverlay();
  EXPECT_EQ(sources->played.size(), 1u);
}

TEST_F(ReplayPlayback, ThePlaysAsOverlaySwitchGivesOnePlacementAndTakesItAway) {
  controller().setReplayPlaysAsOverlay(true);
  controller().setReplayPlaysAsOverlay(true);
  ASSERT_EQ(commits.size(), 1u);
  const auto placed = document->show().inputs.at(1).overlayPlacement;
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->priority.value, 1);
  EXPECT_FALSE(placed->isOnAir);
  EXPECT_TRUE(document->show().replay.playsAsOverlay);
  controller().setReplayPlaysAsOverlay(false);
  controller().setReplayPlaysAsOverlay(false);
  EXPECT_EQ(commits.size(), 2u);
  EXPECT_FALSE(document->show().inputs.at(1).overlayPlacement);
}

TEST_F(ReplayPlayback, TrimmingIsRefusedWhileTheReplayIsOnAir) {
  const ReplayClip clip = addClip(0);
  const ReplayTrimEdit edit{ReplayTrimEdit::SetIn{1.0}};
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool trims;
  };
  const Case cases[] = {
      {"while a sequence plays",
       [&] {
         putOnProgram(camera.id);
         change([](Show& show) { show.replay.playsAsOverlay = true; });
         controller().playSelectedReplayClip();
       },
       false},
      {"with the replay on Program and nothing playing",
       [&] {
         sequences->setRunningSequenceID(std::nullopt);
         change([](Show& show) { show.replay.playsAsOverlay = false; });
         putOnProgram(replay.id);
       },
       false},
      {"with the overlay on air",
       [&] {
         putOnProgram(camera.id);
         change([&](Show& show) {
           show.inputs.at(1).overlayPlacement =
               InputOverlayPlacement{OverlayPriority{1}, true, std::nullopt};
         });
       },
       false},
      {"with the replay off air",
       [&] { change([&](Show& show) { show.inputs.at(1).overlayPlacement.reset(); }); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    journal.clear();
    controller().trimReplayClip(clip.id, edit);
    const auto stored = library->clips(clip.bucketID).at(0);
    EXPECT_EQ(stored.trimStartSeconds.has_value(), c.trims);
    EXPECT_EQ(journal.size(), c.trims ? 1u : 0u);
  }
}

TEST_F(ReplayPlayback, DeletesTheNewestClipAcrossBucketsAndTheSelectedOne) {
  const ReplayClip early = addClip(0, 0);
  const ReplayClip tiedFirst = addClip(1, 10);
  addClip(2, 10);
  controller().requestLastReplayClipDeletion(true);
  ASSERT_EQ(deletionRequests.size(), 1u);
  EXPECT_EQ(deletionRequests[0].first, tiedFirst.url.stem().string());
  EXPECT_EQ(library->clips(tiedFirst.bucketID).size(), 1u) << "asked first: nothing yet";
  controller().requestLastReplayClipDeletion(false);
  EXPECT_TRUE(library->clips(tiedFirst.bucketID).empty());

  // Nothing selected: the bucket's first clip is the selected one.
  const ReplayClip second = addClip(0, 20);
  library->setSelectedClipID(std::nullopt);
  controller().requestSelectedReplayClipDeletion(false);
  EXPECT_EQ(library->clips(early.bucketID), std::vector<ReplayClip>{second});
  ASSERT_FALSE(sources->idle.empty());
  EXPECT_EQ(sources->idle.back()->id, second.id);
}

TEST_F(ReplayPlayback, ClearingAsksOnlyAboutABucketWithClips) {
  addClip(0);
  addClip(0);
  controller().requestReplayBucketClear(std::nullopt, true);
  ASSERT_EQ(clearRequests.size(), 1u);
  EXPECT_EQ(clearRequests[0].first, (ReplayBucketClearing{"Bucket 1", 2}));
  EXPECT_EQ(library->clips(buckets[0].id).size(), 2u);
  controller().requestReplayBucketClear(buckets[1].id, true);
  EXPECT_EQ(clearRequests[1].first, std::nullopt);
  controller().requestReplayBucketClear(Uuid::random(), true);
  EXPECT_EQ(clearRequests.size(), 2u) << "an unknown bucket is not asked about";
  controller().requestReplayBucketClear(buckets[0].id, false);
  EXPECT_TRUE(library->clips(buckets[0].id).empty());
}

TEST_F(ReplayPlayback, EditsTheBucketList) {
  const auto names = [&] {
    std::vector<std::string> list;
    for (const auto& bucket : document->show().replay.buckets) list.push_back(bucket.name);
    return list;
  };
  controller().deleteReplayBucket(buckets[1].id);
  controller().addReplayBucket();
  EXPECT_EQ(names(), (std::vector<std::string>{"Bucket 1", "Bucket 3", "Bucket 3"}));
  controller().renameReplayBucket(buckets[0].id, "   ");
  controller().renameReplayBucket(buckets[0].id, " Goals\n");
  controller().renameReplayBucket(Uuid::random(), "Saves");
  EXPECT_EQ(names().front(), "Goals");
  const ReplayClip kept = addClip(0);
  controller().deleteReplayBucket(Uuid::random());
  EXPECT_EQ(names().size(), 3u);
  EXPECT_EQ(library->clips(kept.bucketID).size(), 1u);
  while (document->show().replay.buckets.size() > 1)
    controller().deleteReplayBucket(document->show().replay.buckets.back().id);
  controller().deleteReplayBucket(document->show().replay.buckets.front().id);
  EXPECT_EQ(names(), std::vector<std::string>{"Goals"}) << "the last bucket stays";
}

TEST_F(ReplayPlayback, MovesTheSelectionsByTheirRules) {
  struct Case {
    int by;
    std::size_t want;
  };
  for (const Case& c : {Case{-1, 2}, Case{5, 2}, Case{1, 1}}) {
    SCOPED_TRACE(c.by);
    library->selectBucket(buckets[0].id);
    controller().selectAdjacentReplayBucket(c.by);
    EXPECT_EQ(library->resolvedBucketID(document->show().replay.buckets), buckets[c.want].id);
  }
  library->selectBucket(buckets[0].id);
  const ReplayClip first = addClip(0), middle = addClip(0), last = addClip(0);
  library->setSelectedClipID(std::nullopt);
  for (const Case& c : {Case{-1, 0}, Case{10, 2}, Case{-1, 1}}) {
    SCOPED_TRACE(c.by);
    controller().stepReplaySelection(c.by);
    const std::vector<Uuid> ids{first.id, middle.id, last.id};
    EXPECT_EQ(library->selectedClip(buckets[0].id)->id, ids[c.want]);
  }
}

TEST_F(ReplayPlayback, TheIdleFrameFollowsTheSelectionWhileNothingPlays) {
  library->selectBucket(buckets[1].id);
  controller().synchronizeReplayIdleFrame();
  ASSERT_EQ(sources->idle.size(), 1u);
  EXPECT_EQ(sources->idle[0], std::nullopt) << "an empty bucket shows no clip";
  const ReplayClip clip = addClip(1);
  controller().synchronizeReplayIdleFrame();
  EXPECT_EQ(sources->idle.back()->id, clip.id);
  sequences->willPlay(Uuid::random(), false);
  controller().synchronizeReplayIdleFrame();
  EXPECT_EQ(sources->idle.size(), 2u);
}

}  // namespace show_replay_playback_test
}  // namespace vorlantic
