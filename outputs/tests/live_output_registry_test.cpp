#include "outputs/program/live_output_registry.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/main_queue.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace {

using Kind = LiveOutputRegistry::Kind;

void settle() { MainQueue::shared().runUntilIdle(); }

TEST(LiveOutputRegistry, GoesOnAirOnceAndOffWithTheLastEntry) {
  LiveOutputRegistry registry;
  int notified = 0;
  const LiveOutputRegistry* object = nullptr;
  auto subscription = wentOnAirNotification().subscribe(
      MainQueue::shared(), [&](const LiveOutputRegistry* const& sender) {
        if (sender != &registry) return;
        ++notified;
        object = sender;
      });
  EXPECT_FALSE(registry.isOnAir());

  const Uuid stream = registry.register_(Kind::stream, "Twitch");
  const Uuid recording = registry.register_(Kind::recording, "Program recording");
  settle();
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(object, &registry);
  EXPECT_NE(stream, recording);
  EXPECT_EQ(registry.count(), 2u);

  registry.unregister(stream);
  EXPECT_TRUE(registry.isOnAir());
  registry.unregister(stream);  // unknown now: removes nothing
  EXPECT_EQ(registry.count(), 1u);
  registry.unregister(recording);
  EXPECT_FALSE(registry.isOnAir());
  settle();
  EXPECT_EQ(notified, 1) << "leaving the air posts nothing";

  registry.register_(Kind::recording, "Input recording");
  settle();
  EXPECT_EQ(notified, 2) << "going on air again posts again";
}

TEST(LiveOutputRegistry, TheMirrorIsReadableFromAnotherThread) {
  LiveOutputRegistry registry;
  registry.register_(Kind::stream, "YouTube");
  bool seen = false;
  std::thread([&] { seen = registry.onAir().value(); }).join();
  EXPECT_TRUE(seen);
}

TEST(LiveOutputRegistry, UpdateOfAnUnregisteredTokenDoesNotBringItBack) {
  LiveOutputRegistry registry;
  const Uuid token = registry.register_(Kind::stream, "Old name");
  registry.update(token, "New name");
  EXPECT_EQ(registry.interruptionWarning("quit")->detail,
            "New name\n\nEveryone watching will be disconnected.");
  registry.unregister(token);
  registry.update(token, "Back again");
  EXPECT_EQ(registry.count(), 0u);
  EXPECT_FALSE(registry.isOnAir());
  EXPECT_EQ(registry.interruptionWarning("quit"), std::nullopt);
}

TEST(LiveOutputRegistry, InterruptionWarningWordingFollowsTheKinds) {
  using Warning = LiveOutputRegistryInterface::InterruptionWarning;
  struct Case {
    std::vector<std::pair<Kind, std::string>> entries;
    std::string action;
    std::optional<Warning> expected;
  };
  const std::vector<Case> cases = {
      {{}, "quit", std::nullopt},
      {{{Kind::stream, "Streaming to 2"}},
       "quit",
       Warning{"Stop the broadcast and quit?",
               "Streaming to 2\n\nEveryone watching will be disconnected."}},
      {{{Kind::recording, "Program recording"}, {Kind::stream, "NDI output"}},
       "quit",
       Warning{"Stop the broadcast and quit?",
               "NDI output\nProgram recording\n\nEveryone watching will be disconnected."}},
      {{{Kind::recording, "Program recording"}, {Kind::recording, "Input recording"}},
       "start a new Show",
       Warning{"Stop recording and start a new Show?",
               "Input recording\nProgram recording\n\nThe recording will be finished where it "
               "is."}},
      // Plain comparison: upper case sorts before lower case.
      {{{Kind::recording, "b"}, {Kind::recording, "B"}, {Kind::recording, "a"}},
       "open Morning",
       Warning{"Stop recording and open Morning?",
               "B\na\nb\n\nThe recording will be finished where it is."}},
  };
  for (const auto& testCase : cases) {
    LiveOutputRegistry registry;
    for (const auto& [kind, description] : testCase.entries) registry.register_(kind, description);
    EXPECT_EQ(registry.interruptionWarning(testCase.action), testCase.expected)
        << testCase.entries.size() << " entries, " << testCase.action;
  }
}

TEST(LiveOutputRegistry, FinalizeAllRunsEachActionAfterThePreviousHasCalledBack) {
  LiveOutputRegistry registry;
  std::vector<std::string> steps;
  std::function<void()> firstFinished;
  registry.register_(Kind::stream, "Stream", [&](std::function<void()> finished) {
    steps.push_back("first started");
    firstFinished = std::move(finished);
  });
  registry.register_(Kind::recording, "Nothing to finish");
  registry.register_(Kind::recording, "Recording", [&](std::function<void()> finished) {
    steps.push_back("second started");
    // Calling back from another thread, and twice, still runs the rest once.
    std::thread([finished] {
      finished();
      finished();
    }).join();
  });

  testsupport::StandardErrorCapture capture;
  bool done = false;
  registry.finalizeAll([&] {
    EXPECT_TRUE(MainQueue::shared().isCurrent());
    done = true;
  });
  settle();
  EXPECT_EQ(steps, std::vector<std::string>{"first started"});
  EXPECT_FALSE(done);

  firstFinished();
  settle();
  EXPECT_EQ(steps, (std::vector<std::string>{"first started", "second started"}));
  EXPECT_TRUE(done);
  EXPECT_EQ(registry.count(), 3u) << "the outputs unregister themselves";
  const std::string written = capture.finish();
  EXPECT_NE(written.find("[lifecycle] info: Finalising 2 live outputs before closing\n"),
            std::string::npos)
      << written;
}

TEST(LiveOutputRegistry, FinalizeAllWithNothingToFinishReturnsAtOnceWithoutALine) {
  for (const bool withEntry : {false, true}) {
    LiveOutputRegistry registry;
    if (withEntry) registry.register_(Kind::recording, "Needs no finishing");
    testsupport::StandardErrorCapture capture;
    bool done = false;
    registry.finalizeAll([&] { done = true; });
    settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(capture.finish().find("Finalising"), std::string::npos);
  }
}

TEST(LiveOutputRegistry, ConfirmationIsKeptForTheCallers) {
  LiveOutputRegistry registry;
  EXPECT_FALSE(registry.hasConfirmedInterruption());
  registry.setHasConfirmedInterruption(true);
  EXPECT_TRUE(registry.hasConfirmedInterruption());
  EXPECT_EQ(LiveOutputRegistry::shared().get(), LiveOutputRegistry::shared().get());
  EXPECT_EQ(LiveOutputRegistry::fromString("recording"), Kind::recording);
  EXPECT_EQ(LiveOutputRegistry::toString(Kind::stream), "stream");
  EXPECT_EQ(LiveOutputRegistry::fromString("ndi"), std::nullopt);
}

}  // namespace
}  // namespace vorlantic
