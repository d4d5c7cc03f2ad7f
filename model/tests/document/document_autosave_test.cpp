#include <gtest/gtest.h>

#include <fstream>

#include "model/document/last_show_store.h"
#include "model/document/show_document.h"
#include "model/file/show_file_codec.h"
#include "model/tests/document_test_support.h"
#include "platform/file_io.h"

namespace vorlantic {
namespace {

using documenttesting::contents;
using documenttesting::Harness;
using documenttesting::settle;
using testsupport::TemporaryFolder;
namespace fs = std::filesystem;

struct LastShowAutosave : ::testing::Test {
  TemporaryFolder temporary;
  Harness harness;
  std::shared_ptr<ShowDocument> document;

  void SetUp() override {
    harness.store = std::make_shared<LastShowStore>(temporary.path() / "Vorlantic" / "LastShow");
    document = ShowDocument::make(harness.environment());
    harness.time.now = 1000.5;
  }
  void change() {
    Show show = document->show();
    show.notes += "x";
    document->setShow(show);
    document->updateChangeCount(ShowDocument::ChangeKind::done);
  }
  void advance(double seconds) {
    harness.time.advance(seconds, [this] { settle(*document); });
  }
  std::vector<double> writesAfter(double start) const {
    std::vector<double> times;
    for (double t : harness.writesStarted) times.push_back(t - start);
    return times;
  }
};

TEST_F(LastShowAutosave, OneChangeIsWrittenThreeToFourSecondsLaterThenTheTimerStops) {
  change();
  EXPECT_EQ(harness.time.activeTimers(), 1u);
  advance(10);
  EXPECT_EQ(writesAfter(1000.5), std::vector<double>{3});
  EXPECT_FALSE(document->hasAutosaveTimer());
  EXPECT_EQ(harness.time.activeTimers(), 0u);
  EXPECT_FALSE(document->autosaveScheduler().firstUnsavedChange);
  EXPECT_EQ(ShowFileCodec::decodeRepairing(contents(harness.store->showFileURL()), std::nullopt)
                .show.notes,
            "x");
  // An untitled document names no file of its own.
  EXPECT_EQ(
      contents(harness.store->metadataFileURL()),
      (LastShowMetadata{"Untitled Show", std::nullopt, Date(std::chrono::seconds(1740852245))})
          .encoded());
  EXPECT_TRUE(document->isDocumentEdited());  // the Last Show is no save
}

TEST_F(LastShowAutosave, SteadyChangesAreWrittenEveryTwentySeconds) {
  for (int second = 0; second < 60; ++second) {
    change();
    advance(1);
  }
  advance(10);
  // A write that no change overlaps clears the pending times; the next change starts anew.
  EXPECT_EQ(writesAfter(1000.5), (std::vector<double>{20, 40, 60}));
}

TEST_F(LastShowAutosave, AChangeDuringAWriteIsWrittenNext) {
  change();
  harness.time.advance(3);  // the write begins and is still running
  ASSERT_EQ(harness.writesStarted.size(), 1u);
  EXPECT_TRUE(document->autosaveScheduler().isWriteInFlight());
  change();
  settle(*document);
  EXPECT_EQ(document->autosaveScheduler().firstUnsavedChange, 1000.5);
  EXPECT_TRUE(document->hasAutosaveTimer());
  advance(10);  // quiet again three seconds after the second change
  EXPECT_EQ(writesAfter(1000.5), (std::vector<double>{3, 6}));
  EXPECT_FALSE(document->hasAutosaveTimer());
}

TEST_F(LastShowAutosave, FailedWritesAreRetriedAfterTwoFourEightSixteenThirtyThirty) {
  fs::create_directories(temporary.path() / "blocked");
  std::ofstream(temporary.path() / "blocked" / "Vorlantic") << "a file where the folder goes";
  harness.store =
      std::make_shared<LastShowStore>(temporary.path() / "blocked" / "Vorlantic" / "LastShow");
  change();
  advance(3 + 2 + 4 + 8 + 16 + 30 + 30);
  EXPECT_EQ(writesAfter(1000.5), (std::vector<double>{3, 5, 9, 17, 33, 63, 93}));
  EXPECT_EQ(document->autosaveScheduler().consecutiveFailures, 7);
  EXPECT_TRUE(document->hasAutosaveTimer());

  fs::remove(temporary.path() / "blocked" / "Vorlantic");
  advance(30);
  EXPECT_EQ(harness.writesStarted.size(), 8u);
  EXPECT_EQ(document->autosaveScheduler().consecutiveFailures, 0);
  EXPECT_FALSE(document->autosaveScheduler().retryNotBefore);
  EXPECT_FALSE(document->hasAutosaveTimer());
  EXPECT_TRUE(fs::exists(harness.store->showFileURL()));
}

TEST_F(LastShowAutosave, ASaveWritesAtOnceWithTheOriginPath) {
  const fs::path file = temporary.path() / "Evening.vorlantic";
  document->setFileURL(file);
  change();
  document->save();
  ASSERT_EQ(harness.writesStarted.size(), 1u);
  EXPECT_EQ(harness.writesStarted[0], 1000.5);
  settle(*document);
  EXPECT_EQ(
      contents(harness.store->metadataFileURL()),
      (LastShowMetadata{"Untitled Show", file.string(), Date(std::chrono::seconds(1740852245))})
          .encoded());
  EXPECT_FALSE(document->hasAutosaveTimer());
  EXPECT_FALSE(document->autosaveScheduler().firstUnsavedChange);
}

TEST_F(LastShowAutosave, ASaveWhileAnAutosaveRunsWaitsItsTurnAndEndsLast) {
  document->setFileURL(temporary.path() / "Evening.vorlantic");
  change();
  harness.time.advance(3);  // the autosave is in flight
  document->save();         // the save's write follows it on the store
  EXPECT_EQ(document->autosaveScheduler().writesInFlight, 2);
  settle(*document);
  EXPECT_EQ(harness.writesStarted.size(), 2u);
  EXPECT_FALSE(document->autosaveScheduler().isWriteInFlight());
  EXPECT_FALSE(document->autosaveScheduler().firstUnsavedChange);
  EXPECT_EQ(LastShowMetadata::decoded(contents(harness.store->metadataFileURL())).originPath,
            (temporary.path() / "Evening.vorlantic").string());
  EXPECT_FALSE(document->hasAutosaveTimer());
}

TEST_F(LastShowAutosave, WithoutAStoreNothingIsWrittenOrRemembered) {
  harness.store = nullptr;
  change();
  advance(5);
  EXPECT_TRUE(harness.writesStarted.empty());
  EXPECT_FALSE(document->autosaveScheduler().firstUnsavedChange);
  EXPECT_FALSE(document->hasAutosaveTimer());
  EXPECT_TRUE(document->isDocumentEdited());
}

TEST_F(LastShowAutosave, TheTimerHoldsTheDocumentWeakly) {
  change();
  std::weak_ptr<ShowDocument> weak = document;
  document.reset();
  EXPECT_TRUE(weak.expired());
  harness.time.advance(5);  // the tick finds no document
  EXPECT_TRUE(harness.writesStarted.empty());
}

TEST_F(LastShowAutosave, AWriteKeepsTheDocumentAliveUntilItEnds) {
  change();
  harness.time.advance(3);
  std::weak_ptr<ShowDocument> weak = document;
  document.reset();
  EXPECT_FALSE(weak.expired());
  MainQueue::shared().runUntil([&] { return weak.expired(); }, std::chrono::seconds(10));
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace vorlantic
