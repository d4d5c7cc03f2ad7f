#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/main_queue.h"
#include "sources/replay/replay_playback_sequence.h"
#include "sources/replay/replay_sequence_controller.h"

namespace vorlantic {
namespace {

ReplayPlaybackSequence sequenceOf(const std::vector<double>& durations, double fade, double speed) {
  ReplayPlaybackSequence sequence;
  sequence.id = Uuid::random();
  for (double duration : durations) {
    ReplayPlaybackClip clip;
    clip.id = Uuid::random();
    clip.durationSeconds = duration;
    sequence.clips.push_back(clip);
  }
  sequence.fadeSeconds = fade;
  sequence.speed = speed;
  return sequence;
}

struct ArithmeticCase {
  const char* name;
  std::vector<double> durations;
  double fade;
  double speed;
  std::vector<double> offsets;  // of every index
  double total;
};

TEST(ReplayPlaybackSequence, PlacesEveryClipOnThePlayoutClock) {
  const ArithmeticCase cases[] = {
      {"empty", {}, 0.5, 1, {}, 0},
      {"one clip", {4}, 0.5, 1, {0}, 4},
      {"overlapping by the fade", {4, 6}, 0.5, 1, {0, 3.5}, 9.5},
      {"half speed doubles every played length", {4, 6}, 0.5, 0.5, {0, 7.5}, 19.5},
      {"a clip shorter than the fade adds nothing", {0.3, 2}, 0.5, 1, {0, 0}, 2},
      {"a clip exactly the fade adds nothing", {0.5, 2, 1}, 0.5, 1, {0, 0, 1.5}, 2.5},
      {"no fade: end to start", {1, 2, 3}, 0, 1, {0, 1, 3}, 6},
      {"double speed", {4, 2}, 0, 2, {0, 2}, 3},
      {"a negative length counts as nothing", {-1, 2}, 0.5, 1, {0, 0}, 2},
      {"an undefined length counts as nothing",
       {std::numeric_limits<double>::quiet_NaN(), 2},
       0.5,
       1,
       {0, 0},
       2},
  };
  for (const ArithmeticCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ReplayPlaybackSequence sequence = sequenceOf(c.durations, c.fade, c.speed);
    for (std::size_t k = 0; k < c.offsets.size(); ++k)
      EXPECT_DOUBLE_EQ(sequence.startOffsetSeconds(static_cast<std::ptrdiff_t>(k)), c.offsets[k])
          << "index " << k;
    EXPECT_EQ(sequence.totalSeconds(), c.total);
  }
}

TEST(ReplayPlaybackSequence, AnIndexOutsideTheListStartsAtZero) {
  const ReplayPlaybackSequence sequence = sequenceOf({4, 6}, 0.5, 1);
  for (std::ptrdiff_t index : {-1, -100, 2, 3, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(sequence.startOffsetSeconds(index), 0);
  }
  EXPECT_EQ(sequenceOf({}, 0, 1).startOffsetSeconds(0), 0);
}

TEST(ReplaySequenceController, PublishesEachFieldAndFollowsTheRunningSequence) {
  ReplaySequenceController controller;
  EXPECT_EQ(controller.runningSequenceID(), std::nullopt);
  EXPECT_FALSE(controller.isPlayingAsOverlay());
  EXPECT_FALSE(controller.endedHoldingLastFrame());
  EXPECT_FALSE(controller.isPlaying());

  std::vector<std::string> changes;
  auto running = controller.runningSequenceIDValue().subscribe(
      MainQueue::shared(),
      [&](const std::optional<Uuid>& id) { changes.push_back(id ? "running" : "none"); });
  auto overlay = controller.isPlayingAsOverlayValue().subscribe(
      MainQueue::shared(), [&](bool value) { changes.push_back(value ? "overlay" : "input"); });
  auto held = controller.endedHoldingLastFrameValue().subscribe(
      MainQueue::shared(), [&](bool value) { changes.push_back(value ? "held" : "not held"); });
  MainQueue::shared().runUntilIdle();
  changes.clear();

  // A finished sequence left its last frame; the next playout clears it.
  controller.setEndedHoldingLastFrame(true);
  const Uuid id = Uuid::random();
  controller.willPlay(id, true);
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(changes, (std::vector<std::string>{"held", "running", "overlay", "not held"}));
  EXPECT_EQ(controller.runningSequenceID(), id);
  EXPECT_TRUE(controller.isPlaying());
  EXPECT_TRUE(controller.isPlayingValue().get());
  EXPECT_FALSE(controller.endedHoldingLastFrame());

  controller.setRunningSequenceID(std::nullopt);
  EXPECT_FALSE(controller.isPlaying());
  EXPECT_FALSE(controller.isPlayingValue().get());
}

}  // namespace
}  // namespace vorlantic
