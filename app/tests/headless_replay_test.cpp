// The headless host's replay questions: deleting and clearing ask the run's answer only
// when told to ask first, and act only on a confirmation.

#include "app/host/headless_replay.h"

#include <gtest/gtest.h>

#include "app/tests/engine_fixtures.h"
#include "model/document/show_document.h"
#include "model/tests/document_test_support.h"
#include "outputs/program/confirmation_question.h"
#include "platform/main_queue.h"
#include "sources/replay/replay_library_controller.h"

namespace vorlantic::headless_replay_test {
namespace {

using enginetesting::EngineHarness;

struct HeadlessReplayQuestions : ::testing::Test {
  EngineHarness harness;
  documenttesting::Harness documents;
  std::shared_ptr<ShowDocument> document = ShowDocument::make(documents.environment());
  std::shared_ptr<ShowEditorRuntime> engine;
  const Uuid bucket = Uuid::random();
  std::vector<ConfirmationQuestion> asked;
  bool confirms = false;

  HeadlessReplayQuestions() {
    Show show = document->show();
    show.replay.buckets = {{bucket, "Goals"}};
    document->setShow(show);
    engine = harness.make(show);
  }

  ShowReplayController controller(bool withAsk = true) {
    HeadlessReplay::Ask ask;
    if (withAsk)
      ask = [this](const ConfirmationQuestion& question, std::function<void()> confirmed) {
        asked.push_back(question);
        if (confirms) confirmed();
      };
    return HeadlessReplay::controller(*engine, document, ask);
  }

  ReplayClip add(const std::string& name, int second) {
    ReplayClip clip;
    clip.id = Uuid::random();
    clip.bucketID = bucket;
    clip.url = harness.folder.path() / (name + ".mp4");
    clip.durationSeconds = 2;
    clip.capturedAt = Date(std::chrono::seconds(1'700'000'000 + second));
    engine->replayLibrary->add(clip);
    return clip;
  }
  std::size_t clipCount() { return engine->replayLibrary->clips(bucket).size(); }
};

TEST_F(HeadlessReplayQuestions, AskTheRunsAnswerAndActOnlyOnAConfirmation) {
  add("first", 0);
  add("newest", 10);
  struct Case {
    const char* name;
    bool withAsk, asksFirst, confirms;
    std::size_t questions, clipsAfter;
  };
  const Case cases[] = {
      {"cancelled", true, true, false, 1, 2},
      {"nobody to ask is a cancel", false, true, true, 0, 2},
      {"confirmed", true, true, true, 1, 1},
      {"not asked", true, false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    confirms = c.confirms;
    controller(c.withAsk).requestLastReplayClipDeletion(c.asksFirst);
    EXPECT_EQ(asked.size(), c.questions);
    EXPECT_EQ(clipCount(), c.clipsAfter);
  }
  EXPECT_EQ(ConfirmationQuestion::deleteReplayClip("newest", true),
            (ConfirmationQuestion{"Delete the last replay clip?",
                                  "newest is removed from its bucket and from disk.", "Delete Clip",
                                  "Keep Clip"}));
  EXPECT_EQ(ConfirmationQuestion::deleteReplayClip("x", false).message,
            "Delete the selected replay clip?");
}

TEST_F(HeadlessReplayQuestions, ClearingAsksAboutItsClipsAndNotAboutAnEmptyBucket) {
  add("a", 0);
  add("b", 1);
  controller().requestReplayBucketClear(std::nullopt, true);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], ConfirmationQuestion::clearReplayBucket({"Goals", 2}));
  EXPECT_EQ(clipCount(), 2u);
  confirms = true;
  controller().requestReplayBucketClear(bucket, true);
  EXPECT_EQ(clipCount(), 0u);
  asked.clear();
  confirms = false;
  controller().requestReplayBucketClear(bucket, true);
  EXPECT_TRUE(asked.empty()) << "an empty bucket is cleared without a question";
}

}  // namespace
}  // namespace vorlantic::headless_replay_test
