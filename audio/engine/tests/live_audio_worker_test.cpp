#include "audio/engine/live/live_audio_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/live/live_audio_lane_job.h"
#include "audio/engine/live/live_audio_source_lanes.h"
#include "audio/engine/live/live_audio_workload_monitor.h"
#include "audio/engine/program_audio_tap.h"
#include "audio/program_audio_queue.h"
#include "model/show/show.h"
#include "platform/serial_queue.h"
#include "platform/testing/allocation_counter.h"
#include "platform/testing/virtual_time.h"

namespace vorlantic::live_audio_worker_test {
namespace {

constexpr std::int64_t rate = 48000;

struct Fixture {
  SerialQueue release{"fi.quolbaxen.Vorlantic.test-release"};
  std::shared_ptr<LiveAudioWorker> worker;

  explicit Fixture(std::shared_ptr<LiveAudioVST3RuntimeConfiguration> configuration = nullptr,
                   std::shared_ptr<ProgramAudioTap> tap = nullptr,
                   AudioResamplingQuality quality = AudioResamplingQuality{}) {
    LiveAudioWorker::Options options;
    options.releaseQueue = &release;
    options.startsRenderTimer = false;
    options.laneCount = 2;
    worker = LiveAudioWorker::create(nullptr, rate, quality, 2400, nullptr, nullptr, std::move(tap),
                                     nullptr, nullptr, std::move(configuration), options);
  }
  ~Fixture() {
    worker->sync([&] { worker->quiesceLanes(std::chrono::seconds(10)); });
    worker.reset();
    release.sync([] {});
  }
  void settle() {
    // The worker decides the blocks admitted so far after the closures queued with them.
    worker->sync([] {});
    worker->sync([&] { ASSERT_TRUE(worker->quiesceLanes(std::chrono::seconds(10))); });
  }
};

PlanarFloat32AudioBlock tone(const Uuid& source, std::int64_t frames) {
  auto samples = std::make_shared<std::vector<float>>(static_cast<std::size_t>(frames * 2), 0.5f);
  PlanarFloat32AudioBlock block;
  block.descriptor.sourceID = source;
  block.descriptor.streamKind = MediaStreamKind::audio;
  block.sampleRate = rate;
  block.channelCount = 2;
  block.sampleCount = frames;
  block.channelStrideBytes = static_cast<std::size_t>(frames) * sizeof(float);
  block.data = samples->data();
  block.storage = samples;
  return block;
}

LiveAudioControlState stateWith(const std::vector<Uuid>& inputs) {
  LiveAudioControlState state = LiveAudioControlState::initial();
  for (const Uuid& id : inputs) state.inputs[id] = InputAudioSettings::default_();
  return state;
}

MediaTimestamp soon() { return MediaTimestamp(5'000'000'000); }

TEST(LiveAudioWorker, MuteFadeFramesPerRate) {
  struct Case {
    std::int64_t milliseconds, rate, frames;
  };
  for (const Case& c : {Case{100, 48000, 4800}, Case{0, 48000, 1}, Case{2000, 48000, 96000},
                        Case{1, 44100, 44}, Case{-5, 48000, 1}})
    EXPECT_EQ(LiveAudioWorker::muteFadeFrameCount(c.milliseconds, c.rate), c.frames)
        << c.milliseconds << " " << c.rate;
  // A show's fade is kept within 0 … 2,000 ms.
  for (const auto& [shown, kept] : {std::pair{5000, 2000}, std::pair{-5, 0}}) {
    Show show;
    show.audio.muteFadeMilliseconds = shown;
    EXPECT_EQ(LiveAudioControlState::of(show, {}).muteFadeMilliseconds, kept) << shown;
  }
}

TEST(LiveAudioWorker, GraceMillisecondsBecomeFrames) {
  Fixture f;
  for (const auto& [milliseconds, frames] :
       {std::pair{0, 0}, std::pair{-3, 0}, std::pair{80, 3840}}) {
    f.worker->setMixGraceMilliseconds(milliseconds);
    f.worker->sync([&] { EXPECT_EQ(f.worker->graceFrameCount(), frames) << milliseconds; });
  }
}

TEST(LiveAudioWorker, APassWithoutAQuantumIsStillTimed) {
  // On virtual time no quantum falls due between the passes, however busy the machine.
  VirtualTimeEnvironment time;
  Fixture f;
  auto renderedFrames = [&] {
    std::uint64_t frames = 0;
    f.worker->timelineStatistics([&](auto answer) { frames = answer->renderedFrameCount; });
    f.worker->sync([] {});
    return frames;
  };
  // A round that rendered a quantum says nothing of an empty pass: only one without does.
  constexpr std::uint64_t window = LiveAudioWorkloadMonitor::windowNanoseconds;
  for (std::uint64_t round = 0; round < 20; ++round) {
    const std::uint64_t begin = 1 + 2 * round * window;
    f.worker->workloadMonitor().reportIfDue(begin);
    const std::uint64_t before = renderedFrames();
    for (int i = 0; i < 3; ++i) f.worker->sync([&] { f.worker->renderReadyTimeline(); });
    const auto report = f.worker->workloadMonitor().reportIfDue(begin + window);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->renderCount, 3u);
    if (renderedFrames() != before) continue;
    EXPECT_EQ(report->mixEffectMaximumNanoseconds, 0u);
    return;
  }
  FAIL() << "every round rendered a quantum";
}

TEST(LiveAudioWorker, QuestionsLeftForAReleasedWorkerCompleteWithNothing) {
  SerialQueue release{"fi.quolbaxen.Vorlantic.test-release"};
  LiveAudioWorker::Options options;
  options.releaseQueue = &release;
  options.startsRenderTimer = false;
  auto worker = LiveAudioWorker::create(nullptr, rate, AudioResamplingQuality{}, 2400, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, options);
  std::atomic<bool> inside{false};
  std::atomic<bool> go{false};
  // Holds the worker queue without holding the worker.
  LiveAudioWorker* raw = worker.get();
  std::thread holder([&, raw] {
    raw->sync([&] {
      inside = true;
      while (!go) std::this_thread::yield();
    });
  });
  while (!inside) std::this_thread::yield();
  std::atomic<int> empty{0};
  worker->timelineStatistics([&](auto answer) { empty += answer ? 0 : 1; });
  worker->placementCounts([&](auto answer) { empty += answer ? 0 : 1; });
  worker->sampleHealth([&](auto answer) { empty += answer ? 0 : 1; });
  const std::weak_ptr<LiveAudioWorker> weak = worker;
  std::thread releasing([&] { worker.reset(); });
  while (!weak.expired()) std::this_thread::yield();
  go = true;
  holder.join();
  releasing.join();
  release.sync([] {});
  EXPECT_EQ(empty.load(), 3);
}

TEST(LiveAudioWorker, BlocksBeforeTheFirstUpdateAreDropped) {
  Fixture f;
  const Uuid source = Uuid::random();
  EXPECT_TRUE(f.worker->submit(tone(source, 480), soon(), std::nullopt));
  f.settle();
  f.worker->sync([&] { EXPECT_EQ(f.worker->processorCount(), 0u); });
  f.worker->update(stateWith({source}));
  EXPECT_TRUE(f.worker->submit(tone(source, 480), soon(), std::nullopt));
  f.settle();
  f.worker->sync([&] { EXPECT_TRUE(f.worker->hasProcessor(source)); });
}

TEST(LiveAudioWorker, BlocksLongerThan8192FramesAreDropped) {
  Fixture f;
  const Uuid a = Uuid::random();
  const Uuid b = Uuid::random();
  f.worker->update(stateWith({a, b}));
  f.worker->submit(tone(a, 8193), soon(), std::nullopt);
  f.worker->submit(tone(b, 8192), soon(), std::nullopt);
  f.settle();
  f.worker->sync([&] {
    EXPECT_FALSE(f.worker->hasProcessor(a));
    EXPECT_TRUE(f.worker->hasProcessor(b));
  });
}

TEST(LiveAudioWorker, TheFirstControlStateAppliesMutesAtOnceAndLaterOnesRamp) {
  Fixture f;
  LiveAudioControlState state = stateWith({});
  state.mixMutes[AudioMix::busB] = true;
  f.worker->update(state);
  f.worker->sync([&] {
    EXPECT_EQ(f.worker->mixMuteLevels().levels[AudioMix::busB], 0.0f);
    EXPECT_EQ(f.worker->mixMuteLevels().levels[AudioMix::busA], 1.0f);
  });
  state.mixMutes[AudioMix::busA] = true;
  f.worker->update(state);
  f.worker->sync([&] { EXPECT_EQ(f.worker->mixMuteLevels().levels[AudioMix::busA], 1.0f); });
}

TEST(LiveAudioWorker, RemovingAnInputDropsItsStripsAndItsPin) {
  Fixture f;
  const Uuid input = Uuid::random();
  LiveAudioControlState state = stateWith({input});
  InputAudioSettings& settings = state.inputs[input];
  settings.channelSelection.mode = InputAudioChannelSelection::Mode::stereo;
  settings = settings.splitting();
  const Uuid strip = settings.split->stripID;
  f.worker->update(state);
  f.worker->submit(tone(input, 480), soon(), std::nullopt);
  f.settle();
  f.worker->sync([&] {
    EXPECT_TRUE(f.worker->hasProcessor(input));
    EXPECT_TRUE(f.worker->hasProcessor(strip));
    EXPECT_TRUE(f.worker->pinnedLane(input));
    EXPECT_FALSE(f.worker->pinnedLane(strip));
  });
  state.inputs[input].split->isEnabled = false;
  f.worker->update(state);
  f.settle();
  f.worker->sync([&] {
    EXPECT_TRUE(f.worker->hasProcessor(input));
    EXPECT_FALSE(f.worker->hasProcessor(strip));
  });
  f.worker->update(stateWith({}));
  f.settle();
  f.worker->sync([&] {
    EXPECT_EQ(f.worker->processorCount(), 0u);
    EXPECT_FALSE(f.worker->pinnedLane(input));
  });
}

TEST(LiveAudioWorker, IngressBoundsPerSourceAndInAll) {
  Fixture f;
  std::atomic<bool> inside{false};
  std::atomic<bool> go{false};
  // Holds the worker queue so that nothing admitted is drained meanwhile.
  std::thread holder([&] {
    f.worker->sync([&] {
      inside = true;
      while (!go) std::this_thread::yield();
    });
  });
  while (!inside) std::this_thread::yield();
  const Uuid first = Uuid::random();
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(f.worker->submit(tone(first, 16), soon(), std::nullopt));
  EXPECT_FALSE(f.worker->submit(tone(first, 16), soon(), std::nullopt));
  for (int source = 0; source < 9; ++source) {
    const Uuid other = Uuid::random();
    for (int i = 0; i < 64; ++i)
      EXPECT_TRUE(f.worker->submit(tone(other, 16), soon(), std::nullopt));
  }
  EXPECT_FALSE(f.worker->submit(tone(Uuid::random(), 16), soon(), std::nullopt));
  EXPECT_EQ(f.worker->droppedBlockCount(), 2u);
  EXPECT_EQ(f.worker->ingressOverflowReportCount(), 1u);
  go = true;
  holder.join();
  f.settle();
  // Every admission came back: a new source gets through again.
  EXPECT_TRUE(f.worker->submit(tone(first, 16), soon(), std::nullopt));
}

TEST(LiveAudioWorker, AReplacementBeforeTheFirstPassIsSwappedAtOnce) {
  Fixture f;
  auto configuration = LiveAudioVST3RuntimeConfiguration::prepare(
      Show{}, VST3CatalogSnapshot::empty(), {AudioMix::master}, LiveAudioVST3RuntimeLimits{});
  std::atomic<int> calls{0};
  f.worker->replaceVST3Configuration(configuration, [&](bool swapped, auto capture, auto givenUp) {
    EXPECT_TRUE(swapped);
    EXPECT_FALSE(capture);
    EXPECT_TRUE(givenUp.empty());
    ++calls;
  });
  f.worker->sync([&] {
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(f.worker->vst3Configuration(), configuration);
  });
}

TEST(LiveAudioWorker, ADisplacedReplacementAndShutdownCompleteTheirRequests) {
  Fixture f;
  std::vector<std::pair<int, bool>> answers;
  auto make = [&] {
    return LiveAudioVST3RuntimeConfiguration::prepare(
        Show{}, VST3CatalogSnapshot::empty(), {AudioMix::master}, LiveAudioVST3RuntimeLimits{});
  };
  // Anchors the timeline, so that requests wait for a render pass.
  f.worker->sync([&] {
    f.worker->renderReadyTimeline();
    f.worker->timeline().reset();
  });
  f.worker->sync([&] { f.worker->renderReadyTimeline(); });
  const auto first = make();
  const auto second = make();
  f.worker->replaceVST3Configuration(first, [&](bool swapped, auto, auto givenUp) {
    answers.emplace_back(1, swapped);
    EXPECT_EQ(givenUp, (std::vector{first}));
  });
  f.worker->replaceVST3Configuration(second, [&](bool swapped, auto, auto givenUp) {
    answers.emplace_back(2, swapped);
    EXPECT_EQ(givenUp, (std::vector{second}));
  });
  std::atomic<bool> stopped{false};
  f.worker->shutdown(std::chrono::milliseconds(50), [&](auto, auto) { stopped = true; });
  f.worker->sync([] {});
  EXPECT_TRUE(stopped);
  EXPECT_EQ(answers, (std::vector<std::pair<int, bool>>{{1, false}, {2, false}}));
}

TEST(LiveAudioWorker, RendersBusGainAndReturnsIntoMasterWithoutAllocating) {
  VirtualTimeEnvironment time;
  auto tap = std::make_shared<ProgramAudioTap>();
  auto master = std::make_shared<ProgramAudioQueue>(480, 512);
  auto busA = std::make_shared<ProgramAudioQueue>(480, 512);
  tap->register_(Uuid::random(), AudioMix::master, master);
  tap->register_(Uuid::random(), AudioMix::busA, busA);
  Fixture f(nullptr, tap);
  const Uuid source = Uuid::random();
  LiveAudioControlState state = stateWith({source});
  InputAudioSettings& settings = state.inputs[source];
  settings.followsProgram = false;
  settings.mixAssignments[AudioMix::master] = false;
  settings.mixAssignments[AudioMix::busA] = true;
  state.mixGains[AudioMix::busA].decibels = 6;
  state.auxBusReturnsToMaster[AudioMix::busA] = true;
  f.worker->update(state);
  f.worker->sync([&] { f.worker->renderReadyTimeline(); });

  constexpr int blockCount = 200;
  std::vector<PlanarFloat32AudioBlock> blocks;
  for (int i = 0; i < blockCount; ++i) blocks.push_back(tone(source, 480));
  const std::int64_t start = static_cast<std::int64_t>(time.now());
  std::uint64_t submitAllocations = 0;
  std::uint64_t renderAllocations = 0;
  for (int i = 0; i < blockCount; ++i) {
    const std::uint64_t before = AllocationCounter::threadAllocations();
    f.worker->submit(blocks[static_cast<std::size_t>(i)],
                     MediaTimestamp(start + std::int64_t{i} * 10'000'000), std::nullopt);
    submitAllocations += AllocationCounter::threadAllocations() - before;
    time.advance(std::chrono::milliseconds(10));
    f.worker->sync([&] {
      // The first blocks of a stream may allocate inside the resampler: warm up first.
      const std::uint64_t renderBefore = AllocationCounter::threadAllocations();
      f.worker->renderReadyTimeline();
      if (i >= 20) renderAllocations += AllocationCounter::threadAllocations() - renderBefore;
    });
  }
  EXPECT_EQ(submitAllocations, 0u);
  EXPECT_EQ(renderAllocations, 0u);
  f.settle();

  std::vector<float> left(480), right(480), masterLeft(480), masterRight(480);
  float loudest = 0;
  std::optional<std::int64_t> previousStart;
  int blocksSeen = 0;
  while (auto header = busA->dequeue(left, right)) {
    ASSERT_TRUE(master->dequeue(masterLeft, masterRight));
    if (previousStart && !header->isDiscontinuous) {
      EXPECT_EQ(header->startFrame, *previousStart + 480);
    }
    previousStart = header->startFrame;
    ++blocksSeen;
    for (std::size_t k = 0; k < left.size(); ++k) {
      loudest = std::max(loudest, std::abs(left[k]));
      // Master hears bus A after the bus's own gain.
      EXPECT_FLOAT_EQ(masterLeft[k], left[k]);
    }
  }
  EXPECT_GT(blocksSeen, 100);
  EXPECT_NEAR(loudest, 0.5f * std::pow(10.0f, 6.0f / 20.0f), 0.05f);
}

// A source on Master and bus A at 0.5, rendered on virtual time through the program
// audio tap: one 480-frame block every 10 ms, one render pass after each.
struct Rig {
  VirtualTimeEnvironment time;  // first: outlives the queues
  std::shared_ptr<ProgramAudioTap> tap = std::make_shared<ProgramAudioTap>();
  std::shared_ptr<ProgramAudioQueue> master = std::make_shared<ProgramAudioQueue>(480, 1024);
  std::shared_ptr<ProgramAudioQueue> busA = std::make_shared<ProgramAudioQueue>(480, 1024);
  std::optional<Fixture> f;
  Uuid source = Uuid::random();
  LiveAudioControlState state;
  std::int64_t start = 0;
  std::int64_t next = 0;

  explicit Rig(std::shared_ptr<LiveAudioVST3RuntimeConfiguration> configuration = nullptr,
               AudioResamplingQuality quality = AudioResamplingQuality{}) {
    tap->register_(Uuid::random(), AudioMix::master, master);
    tap->register_(Uuid::random(), AudioMix::busA, busA);
    f.emplace(std::move(configuration), tap, quality);
    state = stateWith({source});
    InputAudioSettings& settings = state.inputs[source];
    settings.followsProgram = false;
    settings.mixAssignments[AudioMix::master] = true;
    settings.mixAssignments[AudioMix::busA] = true;
    state.auxBusReturnsToMaster[AudioMix::busA] = false;
    f->worker->update(state);
    f->worker->sync([&] { f->worker->renderReadyTimeline(); });
    start = static_cast<std::int64_t>(time.now());
  }
  LiveAudioWorker& worker() { return *f->worker; }
  MediaTimestamp blockTime(std::int64_t index) const {
    return MediaTimestamp(start + index * 10'000'000);
  }
  void passes(int count) {
    for (int i = 0; i < count; ++i) {
      worker().submit(tone(source, 480), blockTime(next++), std::nullopt);
      time.advance(std::chrono::milliseconds(10));
      worker().sync([&] { worker().renderReadyTimeline(); });
    }
    f->settle();
  }
  struct Block {
    ProgramAudioBlockHeader header;
    std::vector<float> left;
  };
  static std::vector<Block> drain(ProgramAudioQueue& queue) {
    std::vector<Block> blocks;
    std::vector<float> left(480), right(480);
    while (auto header = queue.dequeue(left, right)) blocks.push_back({*header, left});
    return blocks;
  }
  static std::vector<float> samples(const std::vector<Block>& blocks) {
    std::vector<float> all;
    for (const Block& block : blocks) all.insert(all.end(), block.left.begin(), block.left.end());
    return all;
  }
};

// An effect of our own that writes NaN over the left side of what it is given.
class NaNEffect final : public VST3EffectProcessing {
 public:
  std::uint64_t latencySampleCount() const noexcept override { return 0; }
  VorlanticVST3Outcome processLeft(float* left, float*, std::uint64_t frameCount,
                                   std::int64_t) override {
    std::fill_n(left, frameCount, std::nanf(""));
    return VorlanticVST3Outcome::succeeded;
  }
  VorlanticVST3Outcome resetProcessing() override { return VorlanticVST3Outcome::succeeded; }
  VST3EffectStateSnapshot captureStateSnapshot() override { return {}; }
};

TEST(LiveAudioWorker, NaNFromABusEffectIsZeroedAndCounted) {
  const auto configuration = LiveAudioVST3RuntimeConfiguration::prepare(
      Show{}, {AudioMix::master, AudioMix::busA}, LiveAudioVST3RuntimeLimits{},
      [](const VST3EffectChain&, const VST3EffectChainTarget& target, double,
         std::int64_t maximumFrames) {
        std::vector<VST3EffectChainProcessor::PreparedEffect> effects;
        if (target == VST3EffectChainTarget::mix(AudioMix::busA))
          effects.push_back({Uuid::random(), std::make_shared<NaNEffect>(), false});
        return VST3EffectChainPreparation{
            std::make_unique<VST3EffectChainProcessor>(effects, maximumFrames), {}};
      });
  Rig rig(configuration);
  rig.state.auxBusReturnsToMaster[AudioMix::busA] = true;
  rig.worker().update(rig.state);
  rig.passes(30);
  const auto bus = Rig::drain(*rig.busA);
  const auto master = Rig::drain(*rig.master);
  ASSERT_FALSE(bus.empty());
  for (float sample : Rig::samples(bus)) ASSERT_EQ(sample, 0.0f);
  // Master hears its own 0.5 and silence from bus A's left side.
  for (float sample : Rig::samples(master)) ASSERT_TRUE(std::isfinite(sample));
  EXPECT_NEAR(master.back().left.back(), 0.5f, 1e-3f);
  std::optional<LiveAudioSampleHealth> health;
  rig.worker().sampleHealth([&](auto answer) { health = std::move(answer); });
  rig.worker().sync([] {});
  ASSERT_TRUE(health);
  EXPECT_EQ(health->mixEffectSampleCount, 480u * bus.size());
  EXPECT_EQ(health->effectSampleCount, 0u);
}

TEST(LiveAudioWorker, AMuteRampsAcrossQuantaToSilence) {
  Rig rig;
  rig.passes(30);
  const auto before = Rig::samples(Rig::drain(*rig.master));
  ASSERT_FALSE(before.empty());
  EXPECT_NEAR(before.back(), 0.5f, 1e-4f);
  rig.state.mixMutes[AudioMix::master] = true;
  rig.worker().update(rig.state);
  rig.passes(30);
  const auto after = Rig::samples(Rig::drain(*rig.master));
  // 100 ms at 48 kHz: 4,800 frames of ramp over ten quanta, never rising, then silence.
  std::size_t ramp = 0;
  for (std::size_t i = 1; i < after.size(); ++i) {
    EXPECT_LE(after[i], after[i - 1] + 1e-6f) << i;
    if (after[i] > 1e-6f && after[i] < 0.5f - 1e-4f) ++ramp;
  }
  EXPECT_NEAR(static_cast<double>(ramp), 4800.0, 2.0);
  EXPECT_EQ(after.back(), 0.0f);
  rig.worker().sync([&] { EXPECT_EQ(rig.worker().mixMuteLevels().levels[AudioMix::master], 0); });
  // Bus A is not muted.
  const auto bus = Rig::samples(Rig::drain(*rig.busA));
  ASSERT_FALSE(bus.empty());
  EXPECT_NEAR(bus.back(), 0.5f, 1e-4f);
}

TEST(LiveAudioWorker, FadeToBlackTakesMasterOnly) {
  Rig rig;
  rig.passes(30);
  Rig::drain(*rig.master);
  Rig::drain(*rig.busA);
  rig.state.switcherState.blackout = SwitcherBlackout{
      MediaTimestamp(static_cast<std::int64_t>(rig.time.now())), MediaDuration(100'000'000), 1, 0};
  rig.worker().update(rig.state);
  rig.passes(30);
  const auto master = Rig::samples(Rig::drain(*rig.master));
  const auto bus = Rig::samples(Rig::drain(*rig.busA));
  ASSERT_FALSE(master.empty());
  ASSERT_FALSE(bus.empty());
  EXPECT_GT(master.front(), 0.3f);
  EXPECT_EQ(master.back(), 0.0f);
  for (std::size_t i = 1; i < master.size(); ++i) EXPECT_LE(master[i], master[i - 1] + 1e-6f);
  for (float sample : bus) EXPECT_NEAR(sample, 0.5f, 1e-4f);
  rig.worker().sync([&] { EXPECT_EQ(rig.worker().masterBlackoutLevel(), 0.0f); });
}

TEST(LiveAudioWorker, TapBlocksAreConsecutiveAndMarkedAfterAJump) {
  Rig rig;
  rig.passes(20);
  // The worker misses a second: the timeline jumps to now.
  rig.time.advance(std::chrono::seconds(1));
  rig.next += 100;
  rig.passes(20);
  const auto blocks = Rig::drain(*rig.master);
  int marks = 0;
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    const ProgramAudioBlockHeader& header = blocks[i].header;
    if (header.isDiscontinuous) {
      ++marks;
      EXPECT_NE(header.startFrame, blocks[i - 1].header.startFrame + 480);
    } else {
      EXPECT_EQ(header.startFrame, blocks[i - 1].header.startFrame + 480) << i;
    }
  }
  EXPECT_EQ(marks, 1);
}

TEST(LiveAudioWorker, PlacementCountsKeptAndLateFrames) {
  Rig rig;
  const Uuid late = Uuid::random();
  rig.state.inputs[late] = rig.state.inputs[rig.source];
  rig.worker().update(rig.state);
  rig.passes(30);
  // A source whose blocks are for a stretch already played: late, whole.
  for (std::int64_t i = 2; i < 6; ++i)
    rig.worker().submit(tone(late, 480), rig.blockTime(i), std::nullopt);
  rig.f->settle();
  std::optional<std::map<Uuid, SourceAudioPlacementCounts>> counts;
  rig.worker().placementCounts([&](auto answer) { counts = std::move(answer); });
  rig.worker().sync([] {});
  ASSERT_TRUE(counts && counts->contains(rig.source) && counts->contains(late));
  EXPECT_GE(counts->at(rig.source).keptFrameCount, 15u * 480);
  EXPECT_EQ(counts->at(rig.source).earlyFrameCount, 0u);
  EXPECT_EQ(counts->at(late).keptFrameCount, 0u);
  EXPECT_GE(counts->at(late).lateFrameCount, 3u * 480);
  EXPECT_EQ(counts->at(late).lateFrameCount % 480, 0u);
  EXPECT_EQ(counts->at(late).earlyFrameCount, 0u);
}

TEST(LiveAudioWorker, AReplacementWhileRenderingFadesOutBeforeTheSwap) {
  auto make = [] {
    return LiveAudioVST3RuntimeConfiguration::prepare(Show{}, VST3CatalogSnapshot::empty(),
                                                      {AudioMix::master, AudioMix::busA},
                                                      LiveAudioVST3RuntimeLimits{});
  };
  const auto first = make();
  Rig rig(first);
  rig.passes(40);
  Rig::drain(*rig.master);
  const auto second = make();
  std::optional<bool> swapped;
  rig.worker().replaceVST3Configuration(second, [&](bool done, auto capture, auto givenUp) {
    swapped = done;
    EXPECT_TRUE(capture);
    EXPECT_EQ(givenUp, (std::vector{first}));
  });
  rig.worker().sync([&] { EXPECT_TRUE(rig.worker().hasPendingVST3Replacement()); });
  rig.passes(40);
  EXPECT_EQ(swapped, true);
  rig.worker().sync([&] { EXPECT_EQ(rig.worker().vst3Configuration(), second); });
  const auto after = Rig::samples(Rig::drain(*rig.master));
  // The last quantum through the old chain falls to exactly 0 on its last frame; the
  // strips then start again on the new one.
  std::optional<std::size_t> silentAt;
  for (std::size_t i = 1; i < after.size() && !silentAt; ++i)
    if (after[i] == 0.0f && after[i - 1] > 0.0f) silentAt = i;
  ASSERT_TRUE(silentAt);
  ASSERT_GE(*silentAt, 479u);
  EXPECT_NEAR(after[*silentAt - 479], 0.5f, 1e-3f);
  for (std::size_t i = *silentAt - 479; i < *silentAt; ++i) EXPECT_GT(after[i], after[i + 1]);
  EXPECT_NEAR(after.back(), 0.5f, 0.01f);
}

TEST(LiveAudioWorker, AfterASwapTheSoundFadesBackInWithoutAStep) {
  auto make = [] {
    return LiveAudioVST3RuntimeConfiguration::prepare(Show{}, VST3CatalogSnapshot::empty(),
                                                      {AudioMix::master, AudioMix::busA},
                                                      LiveAudioVST3RuntimeLimits{});
  };
  Rig rig(make());
  rig.passes(40);
  Rig::drain(*rig.master);
  Rig::drain(*rig.busA);
  rig.worker().replaceVST3Configuration(make(), [](auto...) {});
  rig.passes(40);
  // Out over one quantum, silence while the strips start again, in over one quantum: a
  // 0.5 level never moves by more than one ramp step from frame to frame.
  const float step = 0.5f / 479 + 1e-4f;
  for (const auto& queue : {rig.master, rig.busA}) {
    const auto samples = Rig::samples(Rig::drain(*queue));
    ASSERT_FALSE(samples.empty());
    std::size_t silent = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
      ASSERT_LE(std::abs(samples[i] - samples[i - 1]), step) << i;
      silent += samples[i] == 0.0f ? 1 : 0;
    }
    EXPECT_GT(silent, 480u);
    EXPECT_NEAR(samples.back(), 0.5f, 1e-3f);
  }
}

DeviceAudioSample deviceBlock(const Uuid& source, std::int64_t at) {
  TimestampedMediaSampleDescriptor descriptor;
  descriptor.sourceID = source;
  descriptor.streamKind = MediaStreamKind::audio;
  descriptor.timing.presentationTime = MediaTimestamp(at);
  const std::vector<float> samples(480, 0.25f);
  return DeviceAudioSample::copying(descriptor, rate, samples, samples);
}

TEST(LiveAudioWorker, ADeviceSourcesFirstBlockIsHeldBackAndNothingIsFreedOnTheWorker) {
  Rig rig;
  const Uuid device = Uuid::random();
  rig.state.inputs[device] = InputAudioSettings::default_();
  rig.state.inputs[device].followsProgram = false;
  rig.worker().update(rig.state);
  // 481 frames of show time between 480-frame blocks: every answer is resampled.
  const auto at = [&](std::int64_t i) { return rig.start + i * 10'020'833; };
  rig.worker().submit(deviceBlock(device, at(0)), MediaTimestamp(at(0)));
  rig.f->settle();
  rig.worker().sync([&] {
    EXPECT_TRUE(rig.worker().hasCompensator(device));
    EXPECT_FALSE(rig.worker().hasProcessor(device));
  });
  rig.worker().submit(deviceBlock(device, at(1)), MediaTimestamp(at(1)));
  rig.f->settle();
  rig.worker().sync([&] { EXPECT_TRUE(rig.worker().hasProcessor(device)); });

  rig.worker().isReportingWorkload = true;
  std::vector<std::weak_ptr<const void>> storages;
  std::uint64_t allocations = 0;
  std::uint64_t frees = 0;
  // Over 12 s, so the workload report falls due while the worker renders.
  for (std::int64_t i = 2; i < 1202; ++i) {
    DeviceAudioSample block = deviceBlock(device, at(i));
    storages.push_back(block.storage);
    rig.time.advance(std::chrono::nanoseconds(10'020'833));
    rig.worker().sync([&] {
      // Only the worker holds the block once the submit is done.
      rig.worker().submit(block, MediaTimestamp(at(i)));
      block = {};
      const AllocationCounter counter;
      rig.worker().renderReadyTimeline();
      if (i >= 20) {
        allocations += counter.allocations();
        frees += counter.frees();
      }
    });
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(frees, 0u);
  rig.f->settle();
  rig.worker().sync([&] { EXPECT_EQ(rig.worker().workerFreeCount(), 0u); });
  rig.time.advance(std::chrono::milliseconds(40));
  rig.f->release.sync([] {});
  rig.worker().freeRetired();
  // Every block but the one held back was freed, off the worker.
  std::size_t alive = 0;
  for (const auto& storage : storages) alive += storage.expired() ? 0 : 1;
  EXPECT_EQ(alive, 1u);
  std::optional<std::map<Uuid, SourceAudioPlacementCounts>> counts;
  rig.worker().placementCounts([&](auto answer) { counts = std::move(answer); });
  rig.worker().sync([] {});
  ASSERT_TRUE(counts && counts->contains(device));
  EXPECT_GT(counts->at(device).keptFrameCount, 1000u * 480);
  // The input leaves: its processor and its compensator go with it.
  rig.state.inputs.erase(device);
  rig.worker().update(rig.state);
  rig.worker().sync([&] {
    EXPECT_FALSE(rig.worker().hasCompensator(device));
    EXPECT_FALSE(rig.worker().hasProcessor(device));
  });
}

TEST(LiveAudioWorker, ASwapBehindABusyLaneIsRetriedAfterLaterPasses) {
  const auto first = LiveAudioVST3RuntimeConfiguration::prepare(
      Show{}, VST3CatalogSnapshot::empty(), {AudioMix::master}, LiveAudioVST3RuntimeLimits{});
  Rig rig(first);
  rig.passes(10);
  std::atomic<bool> go{false};
  rig.worker().sync([&] {
    rig.worker().lanes().lane(rig.source).async(LiveAudioLaneJob::make([&go]() noexcept {
      while (!go.load()) std::this_thread::yield();
    }));
  });
  const auto second = LiveAudioVST3RuntimeConfiguration::prepare(
      Show{}, VST3CatalogSnapshot::empty(), {AudioMix::master}, LiveAudioVST3RuntimeLimits{});
  std::atomic<int> answers{0};
  rig.worker().replaceVST3Configuration(second, [&](bool swapped, auto, auto) {
    EXPECT_TRUE(swapped);
    ++answers;
  });
  for (int pass = 0; pass < 2; ++pass) {
    rig.time.advance(std::chrono::milliseconds(10));
    // Each pass fades out and waits 50 ms for the lane, in vain.
    rig.worker().sync([&] { rig.worker().renderReadyTimeline(); });
    rig.worker().sync([&] {
      EXPECT_TRUE(rig.worker().hasPendingVST3Replacement());
      EXPECT_EQ(rig.worker().vst3Configuration(), first);
    });
  }
  EXPECT_EQ(answers.load(), 0);
  go = true;
  rig.time.advance(std::chrono::milliseconds(10));
  rig.worker().sync([&] { rig.worker().renderReadyTimeline(); });
  rig.worker().sync([&] {
    EXPECT_FALSE(rig.worker().hasPendingVST3Replacement());
    EXPECT_EQ(rig.worker().vst3Configuration(), second);
  });
  EXPECT_EQ(answers.load(), 1);
}

// A media source at another rate than the show's: 10 ms pieces of a 1 kHz tone at
// 0.5, stamped end to end as the media session does. What Master hears must be the tone
// itself: its pitch within 0.2 % (what a listener would not notice) and no gap or splice.
struct ToneAtRate {
  std::int64_t sourceRate;
  std::vector<float> heard;
};

ToneAtRate playToneAtRate(std::int64_t sourceRate, AudioResamplingQuality quality) {
  Rig rig(nullptr, quality);
  const std::int64_t piece = sourceRate / 100;
  std::int64_t written = 0;
  ToneAtRate result{sourceRate, {}};
  for (int i = 0; i < 300; ++i) {
    auto samples = std::make_shared<std::vector<float>>(static_cast<std::size_t>(piece * 2));
    for (std::int64_t k = 0; k < piece; ++k) {
      const double t = static_cast<double>(written + k) / static_cast<double>(sourceRate);
      const auto value = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * t));
      (*samples)[static_cast<std::size_t>(k)] = value;
      (*samples)[static_cast<std::size_t>(piece + k)] = value;
    }
    written += piece;
    PlanarFloat32AudioBlock block = tone(rig.source, piece);
    block.sampleRate = sourceRate;
    block.data = samples->data();
    block.storage = samples;
    const std::int64_t stamp =
        rig.start + LiveAudioTimelineAccumulator::nanoseconds(std::int64_t{i} * piece, sourceRate);
    rig.worker().submit(block, MediaTimestamp(stamp), std::nullopt);
    rig.time.advance(std::chrono::milliseconds(10));
    rig.worker().sync([&] { rig.worker().renderReadyTimeline(); });
    for (const auto& heard : Rig::drain(*rig.master))
      result.heard.insert(result.heard.end(), heard.left.begin(), heard.left.end());
  }
  rig.f->settle();
  return result;
}

TEST(LiveAudioWorker, AToneAtAnotherRatePlaysWholeAtItsPitch) {
  // Every quality: the finer converters hand out their sound in bursts, not block by block.
  for (const auto quality :
       {AudioResamplingQuality::efficient, AudioResamplingQuality::balancedLive,
        AudioResamplingQuality::highQuality})
    for (const std::int64_t sourceRate : {44100, 32000, 88200, 96000}) {
      SCOPED_TRACE(testing::Message()
                   << sourceRate << " Hz, quality " << static_cast<int>(quality));
      const ToneAtRate played = playToneAtRate(sourceRate, quality);
      const std::vector<float>& heard = played.heard;
      // The sound starts after the first grace; judge from its first loud sample on,
      // leaving the converter's first and last quanta aside.
      const auto first = std::find_if(heard.begin(), heard.end(),
                                      [](float sample) { return std::abs(sample) > 0.25f; });
      ASSERT_NE(first, heard.end()) << sourceRate;
      const auto begin = static_cast<std::size_t>(first - heard.begin()) + 960;
      const std::size_t end = heard.size() - 960;
      ASSERT_GT(end, begin + 48000) << sourceRate << ": " << heard.size() << " frames heard";
      // A gap or a splice shows as a step no 1 kHz tone at 0.5 makes (at most 0.066 a frame)
      // or a quiet stretch longer than a half cycle's crest.
      float largestStep = 0;
      std::size_t longestQuiet = 0;
      std::size_t quiet = 0;
      for (std::size_t i = begin; i < end; ++i) {
        largestStep = std::max(largestStep, std::abs(heard[i] - heard[i - 1]));
        quiet = std::abs(heard[i]) < 0.05f ? quiet + 1 : 0;
        longestQuiet = std::max(longestQuiet, quiet);
      }
      EXPECT_LT(largestStep, 0.08f) << sourceRate;
      EXPECT_LT(longestQuiet, 6u) << sourceRate;
      // The pitch from the rising zero crossings, interpolated between samples.
      std::optional<double> firstCrossing;
      double lastCrossing = 0;
      int cycles = -1;
      for (std::size_t i = begin; i < end; ++i) {
        if (heard[i - 1] < 0 && heard[i] >= 0) {
          const double at = static_cast<double>(i - 1) + heard[i - 1] / (heard[i - 1] - heard[i]);
          if (!firstCrossing) firstCrossing = at;
          lastCrossing = at;
          ++cycles;
        }
      }
      ASSERT_TRUE(firstCrossing) << sourceRate;
      const double frequency = cycles * static_cast<double>(rate) / (lastCrossing - *firstCrossing);
      EXPECT_NEAR(frequency, 1000.0, 2.0) << sourceRate;
    }
}

// Where its destructor runs.
struct DestroyedOn {
  std::atomic<std::thread::id>* thread;
  ~DestroyedOn() { thread->store(std::this_thread::get_id()); }
};

TEST(LiveAudioWorker, ControlClosuresAreFreedOffTheWorkerAndAFailureIsCounted) {
  Fixture f;
  std::atomic<std::thread::id> worker{};
  std::atomic<std::thread::id> freedOn{};
  f.worker->sync([&] { worker = std::this_thread::get_id(); });
  {
    auto held = std::make_shared<DestroyedOn>(DestroyedOn{&freedOn});
    f.worker->sync([held] {});
  }
  // The worker retired the closure; the release queue frees it.
  while (freedOn.load() == std::thread::id{}) f.worker->freeRetired();
  EXPECT_NE(freedOn.load(), worker.load());
  EXPECT_EQ(f.worker->workerFreeCount(), 0u);
  // A closure that throws is counted and the queue goes on.
  EXPECT_EQ(f.worker->failedControlClosureCount(), 0u);
  f.worker->sync([] { throw std::runtime_error("no"); });
  std::atomic<bool> ran{false};
  f.worker->sync([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(f.worker->failedControlClosureCount(), 1u);
}

// One block of each kind a source submits (planar, captured, device and decoded media), each
// from a source of its own.
struct EveryKindOfBlock {
  const Uuid planarID = Uuid::random(), capturedID = Uuid::random(), deviceID = Uuid::random(),
             mediaID = Uuid::random();
  const PlanarFloat32AudioBlock planar = tone(planarID, 480);
  DeckLinkAudioSample captured;
  DeviceAudioSample fromDevice;
  MediaAudioSample decoded;

  EveryKindOfBlock() {
    static_cast<PlanarFloat32AudioBlock&>(captured) = tone(capturedID, 480);
    const std::vector<float> samples(480, 0.25f);
    TimestampedMediaSampleDescriptor descriptor;
    descriptor.sourceID = deviceID;
    descriptor.streamKind = MediaStreamKind::audio;
    fromDevice = DeviceAudioSample::copying(descriptor, rate, samples, samples);
    decoded.descriptor.sourceID = mediaID;
    decoded.descriptor.streamKind = MediaStreamKind::audio;
    decoded.audio = *audio::AudioBlock::make(static_cast<double>(rate), 2, 480, 0,
                                             [](std::span<float* const> planes) {
                                               for (float* plane : planes)
                                                 std::fill(plane, plane + 480, 0.25f);
                                             });
  }
  std::vector<Uuid> sources() const { return {planarID, capturedID, deviceID, mediaID}; }
  void submit(LiveAudioWorker& worker, MediaTimestamp stamp) const {
    worker.submit(planar, stamp, std::nullopt);
    worker.submit(captured, stamp, std::nullopt);
    worker.submit(fromDevice, stamp);
    worker.submit(decoded, stamp, std::nullopt);
  }
};

TEST(LiveAudioWorker, EveryRealTimeEntryPointAllocatesNothing) {
  VirtualTimeEnvironment time;
  Fixture f;
  const EveryKindOfBlock blocks;
  f.worker->update(stateWith(blocks.sources()));
  const auto at = static_cast<std::int64_t>(time.now());
  for (int i = 0; i < 30; ++i) {
    const MediaTimestamp stamp(at + std::int64_t{i} * 10'000'000);
    const bool measured = i >= 20;  // after the converters' and lanes' first blocks
    if (measured) {
      EXPECT_NO_ALLOCATION(f.worker->submit(blocks.planar, stamp, std::nullopt));
      EXPECT_NO_ALLOCATION(f.worker->submit(blocks.captured, stamp, std::nullopt));
      EXPECT_NO_ALLOCATION(f.worker->submit(blocks.fromDevice, stamp));
      EXPECT_NO_ALLOCATION(f.worker->submit(blocks.decoded, stamp, std::nullopt));
    } else {
      blocks.submit(*f.worker, stamp);
    }
    time.advance(std::chrono::milliseconds(10));
    f.worker->sync([&] {
      if (measured) {
        EXPECT_NO_ALLOCATION(f.worker->renderReadyTimeline());
      } else {
        f.worker->renderReadyTimeline();
      }
    });
    f.settle();
  }
}

// The allocations and frees so far of the worker's thread and of each of its lanes, each read
// on its own thread: the worker's in a closure on its queue, each lane's in a job that the
// worker queues behind everything it has sent that lane. So the lanes' counts include every
// block submitted before the call, and the call is also a barrier that allocates nothing
// (unlike quiescing the lanes, a control step).
struct RealTimeThreadCounts {
  std::vector<std::uint64_t> allocations;
  std::vector<std::uint64_t> frees;
};

RealTimeThreadCounts realTimeThreadCounts(LiveAudioWorker& worker) {
  // The first closure runs after the drain of every block submitted before it, the second
  // after that drain queued its lane work.
  worker.sync([] {});
  LiveAudioSourceLanes& lanes = worker.lanes();
  const std::size_t laneCount = lanes.laneCount() + LiveAudioSourceLanes::mixLaneCount;
  RealTimeThreadCounts counts{std::vector<std::uint64_t>(1 + laneCount),
                              std::vector<std::uint64_t>(1 + laneCount)};
  std::atomic<std::size_t> remaining{laneCount};
  worker.sync([&] {
    counts.allocations[0] = AllocationCounter::threadAllocations();
    counts.frees[0] = AllocationCounter::threadFrees();
    for (std::size_t k = 0; k < laneCount; ++k) {
      LiveAudioLane& lane =
          k < lanes.laneCount() ? lanes.sourceLane(k) : lanes.mixLane(k - lanes.laneCount());
      const bool queued = lane.async(LiveAudioLaneJob::make([&counts, &remaining, k]() noexcept {
        counts.allocations[1 + k] = AllocationCounter::threadAllocations();
        counts.frees[1 + k] = AllocationCounter::threadFrees();
        remaining.fetch_sub(1);
        remaining.notify_all();
      }));
      ASSERT_TRUE(queued) << lane.label();
    }
  });
  for (std::size_t left = remaining.load(); left != 0; left = remaining.load())
    remaining.wait(left);
  return counts;
}

// The worker's queue runner (ingress drain, decisions, closures, render pass) and the lanes'
// work (conversion, strips, placement) run on threads of their own, which the test thread's
// counter cannot see: each thread's own count is read there.
TEST(LiveAudioWorker, SteadyPassesAllocateNothingOnTheWorkerOrItsLanes) {
  VirtualTimeEnvironment time;
  Fixture f;
  const EveryKindOfBlock blocks;
  f.worker->update(stateWith(blocks.sources()));
  const auto at = static_cast<std::int64_t>(time.now());
  auto pass = [&](int i) {
    blocks.submit(*f.worker, MediaTimestamp(at + std::int64_t{i} * 10'000'000));
    time.advance(std::chrono::milliseconds(10));
    f.worker->sync([&] { f.worker->renderReadyTimeline(); });
  };
  // The converters', strips' and lanes' first blocks may allocate.
  for (int i = 0; i < 20; ++i) {
    pass(i);
    f.settle();
  }
  auto placed = [&] {
    std::optional<std::map<Uuid, SourceAudioPlacementCounts>> counts;
    f.worker->placementCounts([&](auto answer) { counts = std::move(answer); });
    std::uint64_t rendered = 0;
    f.worker->timelineStatistics([&](auto answer) { rendered = answer->renderedFrameCount; });
    f.worker->sync([] {});
    std::map<Uuid, std::uint64_t> kept;
    for (const Uuid& source : blocks.sources())
      kept[source] = counts && counts->contains(source) ? counts->at(source).keptFrameCount : 0;
    return std::pair{kept, rendered};
  };
  const auto [keptBefore, renderedBefore] = placed();
  const RealTimeThreadCounts before = realTimeThreadCounts(*f.worker);
  for (int i = 20; i < 60; ++i) {
    pass(i);
    realTimeThreadCounts(*f.worker);  // the lanes finish the pass's blocks
  }
  const RealTimeThreadCounts after = realTimeThreadCounts(*f.worker);
  const auto [keptAfter, renderedAfter] = placed();
  for (std::size_t k = 0; k < after.allocations.size(); ++k) {
    const std::size_t sourceLanes = f.worker->lanes().laneCount();
    const std::string thread = k == 0 ? "the worker"
                               : k <= sourceLanes
                                   ? "source lane " + std::to_string(k - 1)
                                   : "mix lane " + std::to_string(k - 1 - sourceLanes);
    EXPECT_EQ(after.allocations[k] - before.allocations[k], 0u) << thread;
    EXPECT_EQ(after.frees[k] - before.frees[k], 0u) << thread;
  }
  // The passes did their work: every source's blocks were placed, and Master was rendered.
  for (const Uuid& source : blocks.sources())
    EXPECT_GE(keptAfter.at(source) - keptBefore.at(source), 40u * 480) << source.string();
  EXPECT_GE(renderedAfter - renderedBefore, 40u * 480);
}

}  // namespace
}  // namespace vorlantic::live_audio_worker_test
