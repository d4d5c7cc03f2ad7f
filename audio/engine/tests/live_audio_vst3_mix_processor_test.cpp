#include "audio/engine/vst3/live_audio_vst3_mix_processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/engine/live/live_audio_source_lanes.h"

namespace vorlantic::live_audio_vst3_mix_processor_test {
namespace {

TEST(LiveAudioVST3MixProcessor, AlignsMixesWithoutBusEffectsAndDelaysBusesAfterMaster) {
  std::vector<std::shared_ptr<LiveAudioVST3Processing>> paths(9);
  paths[1] = LiveAudioVST3ProcessingPath::builtInOnly(48000);  // bus A has effects
  const LiveAudioVST3MixProcessor processor(paths, 64, 32, nullptr);
  EXPECT_TRUE(processor.alignments()[0]);   // Master, even without a path
  EXPECT_FALSE(processor.alignments()[1]);  // its own path pads it
  EXPECT_TRUE(processor.alignments()[2]);
  EXPECT_FALSE(processor.afterMaster()[0]);
  for (std::size_t mix = 1; mix < 9; ++mix) EXPECT_TRUE(processor.afterMaster()[mix]);

  const LiveAudioVST3MixProcessor none(paths, 0, 0, nullptr);
  for (std::size_t mix = 0; mix < 9; ++mix) {
    EXPECT_FALSE(none.alignments()[mix]);
    EXPECT_FALSE(none.afterMaster()[mix]);
  }
  const LiveAudioVST3MixProcessor empty({}, 64, 32, nullptr);
  EXPECT_TRUE(empty.alignments().empty());
}

// A path that passes its sound and notes where and how often it ran.
class RecordingPath final : public LiveAudioVST3Processing {
 public:
  void process(float*, float*, std::int64_t, std::int64_t sampleTime) noexcept override {
    thread = std::this_thread::get_id();
    lastSampleTime = sampleTime;
    ++calls;
  }
  bool resetProcessing() noexcept override {
    ++resets;
    return true;
  }
  std::thread::id thread;
  std::int64_t lastSampleTime = -1;
  int calls = 0;
  int resets = 0;
};

// An impulse on the first frame of every plane.
LiveAudioMixPlanes impulses(LiveAudioMixPlaneStorage& storage) {
  const LiveAudioMixPlanes planes = storage.planes(16);
  planes.clear();
  for (std::int64_t p = 0; p < 2 * planes.mixCount; ++p)
    planes.plane(static_cast<std::size_t>(p))[0] = 1;
  return planes;
}

std::int64_t impulseAt(const float* plane) {
  for (std::int64_t i = 0; i < 16; ++i)
    if (plane[i] != 0) return i;
  return -1;
}

TEST(LiveAudioVST3MixProcessor, ImpulsesLeaveEveryMixEquallyLate) {
  auto busA = std::make_shared<RecordingPath>();
  std::vector<std::shared_ptr<LiveAudioVST3Processing>> paths(9);
  paths[0] = std::make_shared<RecordingPath>();
  paths[1] = busA;
  LiveAudioVST3MixProcessor processor(paths, 3, 2, nullptr);
  LiveAudioMixPlaneStorage storage(9, 16);
  const LiveAudioMixPlanes planes = impulses(storage);
  processor.processBuses(planes, 480, false);
  EXPECT_EQ(busA->lastSampleTime, 480);
  EXPECT_EQ(impulseAt(planes.left(0)), 3);   // Master waits for the bus alignment
  EXPECT_EQ(impulseAt(planes.left(1)), 0);   // bus A is padded by its own path
  EXPECT_EQ(impulseAt(planes.right(2)), 3);  // bus B has no effects: aligned
  processor.processMaster(planes, 480);
  EXPECT_EQ(impulseAt(planes.left(0)), 3);
  EXPECT_EQ(impulseAt(planes.left(1)), 2);
  EXPECT_EQ(impulseAt(planes.right(8)), 5);

  // Re-timed beyond the capacity: delayed by the capacity only.
  processor.retime(10, 0);
  const LiveAudioMixPlanes again = impulses(storage);
  processor.processBuses(again, 496, true);
  EXPECT_EQ(impulseAt(again.left(2)), 3);
  processor.processMaster(again, 496);
  EXPECT_EQ(impulseAt(again.left(2)), 3);

  // Without a Master path the buses are not delayed after Master.
  paths[0] = nullptr;
  LiveAudioVST3MixProcessor noMaster(paths, 0, 2, nullptr);
  const LiveAudioMixPlanes third = impulses(storage);
  noMaster.processBuses(third, 0, false);
  noMaster.processMaster(third, 0);
  EXPECT_EQ(impulseAt(third.left(2)), 0);
}

TEST(LiveAudioVST3MixProcessor, ADiscontinuityResetsEveryPathAndClearsTheDelayLines) {
  auto master = std::make_shared<RecordingPath>();
  auto busA = std::make_shared<RecordingPath>();
  std::vector<std::shared_ptr<LiveAudioVST3Processing>> paths(9);
  paths[0] = master;
  paths[1] = busA;
  LiveAudioVST3MixProcessor processor(paths, 4, 4, nullptr);
  LiveAudioMixPlaneStorage storage(9, 16);
  LiveAudioMixPlanes planes = storage.planes(16);
  for (std::int64_t p = 0; p < 18; ++p)
    std::fill_n(planes.plane(static_cast<std::size_t>(p)), 16, 1.0f);
  processor.processBuses(planes, 0, false);
  processor.processMaster(planes, 0);
  planes.clear();
  processor.processBuses(planes, 16, true);
  EXPECT_EQ(master->resets, 1);
  EXPECT_EQ(busA->resets, 1);
  processor.processMaster(planes, 16);
  // What the lines held before the jump is gone.
  for (std::int64_t p = 0; p < 18; ++p)
    EXPECT_EQ(impulseAt(planes.plane(static_cast<std::size_t>(p))), -1) << p;
}

TEST(LiveAudioVST3MixProcessor, OneBusRunsOnTheCallerAndMoreOnTheMixLanes) {
  LiveAudioSourceLanes lanes(1);
  LiveAudioMixPlaneStorage storage(9, 16);
  const LiveAudioMixPlanes planes = storage.planes(16);
  const std::thread::id caller = std::this_thread::get_id();

  std::vector<std::shared_ptr<RecordingPath>> buses;
  for (int i = 0; i < 3; ++i) buses.push_back(std::make_shared<RecordingPath>());
  std::vector<std::shared_ptr<LiveAudioVST3Processing>> paths(9);
  paths[2] = buses[0];
  LiveAudioVST3MixProcessor one(paths, 0, 0, &lanes);
  one.processBuses(planes, 0, false);
  EXPECT_EQ(buses[0]->thread, caller);

  paths[5] = buses[1];
  paths[8] = buses[2];
  LiveAudioVST3MixProcessor three(paths, 0, 0, &lanes);
  three.processBuses(planes, 0, false);
  EXPECT_EQ(buses[0]->thread, caller);
  EXPECT_NE(buses[1]->thread, caller);
  EXPECT_NE(buses[2]->thread, caller);
  EXPECT_NE(buses[1]->thread, buses[2]->thread);
  for (const auto& bus : buses) EXPECT_EQ(bus->calls, bus == buses[0] ? 2 : 1);
}

}  // namespace
}  // namespace vorlantic::live_audio_vst3_mix_processor_test
