#include "audio/engine/live/live_audio_source_lanes.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/main_queue.h"
#include "platform/testing/allocation_counter.h"
#include "platform/testing/virtual_time.h"

namespace vorlantic {
namespace {

constexpr std::chrono::seconds kLaneGenerousWait{10};

// Waits until every lane has run what was queued before.
void settle(LiveAudioSourceLanes& lanes) { ASSERT_TRUE(lanes.quiesceAndWait(kLaneGenerousWait)); }

TEST(LiveAudioSourceLanes, DefaultLaneCountLeavesAProcessorForTheRenderPass) {
  const std::array<std::pair<std::int64_t, std::int64_t>, 6> cases = {
      {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {8, 7}}};
  for (const auto& [processors, lanes] : cases)
    EXPECT_EQ(LiveAudioSourceLanes::defaultLaneCount(processors), lanes) << processors;
  EXPECT_GE(LiveAudioSourceLanes::defaultLaneCount(), 1);
}

TEST(LiveAudioSourceLanes, AtLeastOneSourceLaneAndTwoMixLanesWithTheirLabels) {
  for (const std::int64_t count : {0, -3}) {
    LiveAudioSourceLanes lanes(count);
    EXPECT_EQ(lanes.laneCount(), 1u);
  }
  LiveAudioSourceLanes lanes(2);
  EXPECT_EQ(lanes.sourceLane(1).label(), "fi.quolbaxen.Vorlantic.audio.lane.1");
  EXPECT_EQ(lanes.mixLane(0).label(), "fi.quolbaxen.Vorlantic.audio.mix-lane.0");
  EXPECT_EQ(lanes.mixLane(1).label(), "fi.quolbaxen.Vorlantic.audio.mix-lane.1");
}

TEST(LiveAudioSourceLanes, SourcesArePinnedInTurnAndKeepTheirLane) {
  LiveAudioSourceLanes lanes(3);
  std::vector<Uuid> sources;
  for (int i = 0; i < 5; ++i) sources.push_back(Uuid::random());
  for (std::size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(lanes.laneIndex(sources[i]), i % 3);
  for (std::size_t i = 1; i < sources.size(); ++i) lanes.removePin(sources[i]);
  EXPECT_EQ(lanes.laneIndex(sources[0]), 0u);
  EXPECT_FALSE(lanes.pinnedLane(sources[1]));
  // The counter goes on after a source left.
  EXPECT_EQ(lanes.laneIndex(Uuid::random()), 2u);
  lanes.clearPins();
  EXPECT_FALSE(lanes.pinnedLane(sources[0]));
  EXPECT_EQ(lanes.laneIndex(sources[4]), 0u);
}

TEST(LiveAudioSourceLanes, ThePinTableNeverGrowsAndKeepsEveryPinThroughRemovals) {
  LiveAudioSourceLanes lanes(3);
  std::vector<Uuid> sources;
  for (std::size_t i = 0; i < LiveAudioSourceLanes::maximumPinCount; ++i)
    sources.push_back(Uuid::random());
  std::vector<std::size_t> pinned;
  // Pinning and finding a pin allocate nothing, up to a full table.
  pinned.reserve(sources.size());
  EXPECT_NO_ALLOCATION(for (const Uuid& source
                            : sources) pinned.push_back(lanes.laneIndex(source)));
  EXPECT_EQ(lanes.pinCount(), sources.size());
  // A full table sends a newcomer by its hash, unpinned, the same lane each time.
  const Uuid extra = Uuid::random();
  const std::size_t extraLane = lanes.laneIndex(extra);
  EXPECT_EQ(lanes.laneIndex(extra), extraLane);
  EXPECT_FALSE(lanes.pinnedLane(extra));
  // Every other pin removed: the rest keep their lanes (no probe is cut short).
  EXPECT_NO_ALLOCATION(for (std::size_t i = 0; i < sources.size(); i += 2)
                           lanes.removePin(sources[i]));
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (i % 2 == 0) {
      EXPECT_FALSE(lanes.pinnedLane(sources[i])) << i;
    } else {
      ASSERT_TRUE(lanes.pinnedLane(sources[i])) << i;
      EXPECT_EQ(*lanes.pinnedLane(sources[i]), pinned[i]) << i;
    }
  }
  EXPECT_EQ(lanes.pinCount(), sources.size() / 2);
  lanes.removePin(extra);
  EXPECT_EQ(lanes.pinCount(), sources.size() / 2);
}

TEST(LiveAudioSourceLanes, ASourcesWorkRunsInOrderOnItsLane) {
  LiveAudioSourceLanes lanes(2);
  const Uuid first = Uuid::random();
  const Uuid second = Uuid::random();
  std::vector<int> order;
  std::atomic<int> onWrongLane{0};
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(lanes.async(first, [&, i] {
      if (!lanes.sourceLane(0).isCurrent()) ++onWrongLane;
      order.push_back(i);
    }));
    ASSERT_TRUE(lanes.async(second, [&] {
      if (!lanes.sourceLane(1).isCurrent()) ++onWrongLane;
    }));
  }
  settle(lanes);
  EXPECT_EQ(onWrongLane.load(), 0);
  ASSERT_EQ(order.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(LiveAudioSourceLanes, RunTogetherUsesTheCallerAndBothMixLanes) {
  LiveAudioSourceLanes lanes(1);
  const std::thread::id caller = std::this_thread::get_id();
  std::array<std::atomic<int>, 3> where{};
  std::array<std::atomic<bool>, 3> done{};
  std::atomic<bool> releaseLast{false};
  auto first = [&] {
    where[0] = std::this_thread::get_id() == caller ? 1 : 0;
    done[0] = true;
  };
  auto second = [&] {
    where[1] = lanes.mixLane(0).isCurrent() ? 1 : 0;
    done[1] = true;
  };
  auto third = [&] {
    where[2] = lanes.mixLane(1).isCurrent() ? 1 : 0;
    // Holds on until the caller's own task is done, so runTogether must wait for it.
    while (!done[0].load()) std::this_thread::yield();
    releaseLast = true;
    done[2] = true;
  };
  const std::array<LiveAudioLaneTask, 3> tasks = {
      LiveAudioLaneTask::of(first), LiveAudioLaneTask::of(second), LiveAudioLaneTask::of(third)};
  lanes.runTogether(tasks);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(done[i].load()) << i;
    EXPECT_EQ(where[i].load(), 1) << i;
  }
  EXPECT_TRUE(releaseLast.load());

  bool alone = false;
  auto only = [&] { alone = std::this_thread::get_id() == caller; };
  const std::array<LiveAudioLaneTask, 1> one = {LiveAudioLaneTask::of(only)};
  lanes.runTogether(one);
  EXPECT_TRUE(alone);
  lanes.runTogether({});
}

TEST(LiveAudioSourceLanes, QuiesceOnIdleLanesSucceeds) {
  LiveAudioSourceLanes lanes(3);
  EXPECT_TRUE(lanes.quiesceAndWait(kLaneGenerousWait));
  EXPECT_TRUE(lanes.quiesceAndWait(kLaneGenerousWait));
}

TEST(LiveAudioSourceLanes, AQuiesceTimesOutBehindABusyLaneAndItsLateBarrierHarmsNothing) {
  LiveAudioSourceLanes lanes(2);
  std::atomic<bool> release{false};
  const Uuid busy = Uuid::random();
  ASSERT_TRUE(lanes.async(busy, [&] { release.wait(false); }));
  EXPECT_FALSE(lanes.quiesceAndWait(std::chrono::milliseconds(1)));
  // The barrier left behind runs once the lane is free, on a counter it still shares.
  release = true;
  release.notify_all();
  EXPECT_TRUE(lanes.quiesceAndWait(kLaneGenerousWait));
  EXPECT_GT(lanes.drainReleases(), 0u);
}

// Records the thread its last reference was dropped on.
struct ReleaseWitness {
  explicit ReleaseWitness(std::atomic<std::thread::id>& releasedOn) : releasedOn(releasedOn) {}
  ~ReleaseWitness() { releasedOn = std::this_thread::get_id(); }
  std::atomic<std::thread::id>& releasedOn;
};

TEST(LiveAudioSourceLanes, TheLastReferenceAJobHoldsIsReleasedOffTheLane) {
  LiveAudioSourceLanes lanes(1);
  std::atomic<std::thread::id> releasedOn{};
  auto witness = std::make_shared<ReleaseWitness>(releasedOn);
  std::atomic<bool> ran{false};
  ASSERT_TRUE(lanes.async(Uuid::random(), [witness, &ran] { ran = true; }));
  witness.reset();
  settle(lanes);
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(releasedOn.load(), std::thread::id{});
  lanes.drainReleases();
  EXPECT_EQ(releasedOn.load(), std::this_thread::get_id());
}

TEST(LiveAudioSourceLanes, AReleaseQueueDrainsFinishedJobsOnItsTimer) {
  VirtualTimeEnvironment time;
  LiveAudioSourceLanes lanes(1, &MainQueue::shared());
  std::atomic<std::thread::id> releasedOn{};
  auto witness = std::make_shared<ReleaseWitness>(releasedOn);
  ASSERT_TRUE(lanes.async(Uuid::random(), [witness] {}));
  witness.reset();
  settle(lanes);
  EXPECT_EQ(releasedOn.load(), std::thread::id{});
  time.fastForwardBy(std::chrono::milliseconds(20));
  EXPECT_EQ(releasedOn.load(), std::this_thread::get_id());
}

TEST(LiveAudioSourceLanes, QueuedWorkRuns) {
  LiveAudioSourceLanes lanes(1);
  std::atomic<bool> ran{false};
  ASSERT_TRUE(lanes.async(Uuid::random(), [&] { ran = true; }));
  settle(lanes);
  EXPECT_TRUE(ran.load());
}

TEST(LiveAudioSourceLanes, QueuingRunningAndRunningTogetherAllocateNothing) {
  LiveAudioSourceLanes lanes(2);
  const std::array<Uuid, 4> sources = {Uuid::random(), Uuid::random(), Uuid::random(),
                                       Uuid::random()};
  for (const Uuid& source : sources) lanes.laneIndex(source);
  const auto held = std::make_shared<int>(0);
  std::array<std::atomic<std::uint64_t>, 2> laneStart{};
  std::array<std::atomic<std::uint64_t>, 2> laneEnd{};
  // Every lane's first job notes its thread's allocations so far, every later one the total.
  for (std::size_t lane = 0; lane < 2; ++lane) {
    lanes.async(sources[lane],
                [&, lane] { laneStart[lane] = AllocationCounter::threadAllocations(); });
  }
  std::atomic<int> ran{0};
  // Per mix lane: its thread's allocations at the first and at the last block.
  std::array<std::uint64_t, 2> mixFirst{};
  std::array<std::uint64_t, 2> mixLast{};
  {
    const AllocationCounter counter;
    for (int block = 0; block < 300; ++block) {
      for (std::size_t s = 0; s < sources.size(); ++s) {
        const std::size_t lane = s % 2;
        if (!lanes.async(sources[s], [held, &ran, &laneEnd, lane] {
              ++ran;
              laneEnd[lane] = AllocationCounter::threadAllocations();
            }))
          ADD_FAILURE() << "lane full";
      }
      auto caller = [] {};
      auto mixLane0 = [&] {
        (block == 0 ? mixFirst[0] : mixLast[0]) = AllocationCounter::threadAllocations();
      };
      auto mixLane1 = [&] {
        (block == 0 ? mixFirst[1] : mixLast[1]) = AllocationCounter::threadAllocations();
      };
      const std::array<LiveAudioLaneTask, 3> tasks = {LiveAudioLaneTask::of(caller),
                                                      LiveAudioLaneTask::of(mixLane0),
                                                      LiveAudioLaneTask::of(mixLane1)};
      lanes.runTogether(tasks);
      if (block % 50 == 49) {
        while (ran.load() < (block + 1) * 4) std::this_thread::yield();
        lanes.drainReleases();
      }
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.frees(), 0u);
  }
  for (std::size_t lane = 0; lane < 2; ++lane)
    EXPECT_EQ(mixLast[lane] - mixFirst[lane], 0u) << lane;
  EXPECT_EQ(ran.load(), 1200);
  for (std::size_t lane = 0; lane < 2; ++lane)
    EXPECT_EQ(laneEnd[lane] - laneStart[lane], 0u) << lane;
}

}  // namespace
}  // namespace vorlantic
