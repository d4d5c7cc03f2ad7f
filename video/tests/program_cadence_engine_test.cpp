#include "video/program/program_cadence_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <thread>

#include "platform/main_queue.h"
#include "platform/testing/allocation_counter.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/virtual_time.h"
#include "platform/user_defaults.h"
#include "video/program_render_stage_monitor.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic::program_cadence_engine_test {
namespace {

using namespace std::chrono_literals;
using picturetesting::Bgra;
using picturetesting::pixel;
using picturetesting::solid;

constexpr int W = 16, H = 8;
const Bgra red{0, 0, 255, 255}, blue{255, 0, 0, 255};

struct Received {
  MediaSampleTiming timing;
  Bgra centre;
};

struct Pictures {
  std::map<Uuid, PixelBuffer> byInput;
  ProgramCadenceEngine::Providers providers() {
    ProgramCadenceEngine::Providers p;
    p.surfaceProvider = [this](const Uuid& id,
                               MediaTimestamp) -> std::optional<LiveVideoRenderSnapshot> {
      const auto found = byInput.find(id);
      if (found == byInput.end()) return std::nullopt;
      return LiveVideoRenderSnapshot{LiveVideoFrameSurface::pixelBuffer(found->second), 1};
    };
    return p;
  }
};

TEST(ProgramCadencePeriod, FromTheFrameRate) {
  const struct {
    FrameRate rate;
    std::int64_t period;
  } cases[] = {
      {{50, 1}, 20'000'000},
      {{30000, 1001}, 33'366'666},
      {{1, std::numeric_limits<std::int64_t>::max()}, std::numeric_limits<std::int64_t>::max()},
      {{4'000'000'000, 1}, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(ProgramCadenceEngine::periodNanoseconds(c.rate), c.period) << c.rate.numerator;
}

class CadenceTest : public ::testing::Test {
 protected:
  CadenceTest() {
    settings.width = W;
    settings.height = H;
    settings.frameRate = {50, 1};
    pictures.byInput = {{a, solid(W, H, red)}, {b, solid(W, H, blue)}};
    program = tap->attach(64).queue;
  }
  ~CadenceTest() override {
    engine.reset();
    time.runUntilIdle();
  }

  void make(bool byHand) {
    ProgramCadenceEngine::Options options;
    options.ticksByHand = byHand;
    options.monitor = &monitor;  // reporting off, whatever other tests left in the defaults
    engine = ProgramCadenceEngine::make(tap, clean, options);
  }
  void start(const SwitcherRuntimeState& state) {
    generation = Uuid::random();
    engine->start(generation, state, settings, pictures.providers(),
                  [this](const ProgramCadenceEvent& event) { record(event); });
    settle();
  }
  // Keeps the latest picture only, as the Program monitor does.
  void record(const ProgramCadenceEvent& event) {
    events.push_back(event);
    if (events.back().output) {
      latestPicture = events.back().output->texture;
      events.back().output->texture = PixelBuffer();
      events.back().output->cleanTexture.reset();
    }
  }
  // Runs what is due and what the engine has handed to the main queue.
  void settle() {
    time.runUntilIdle();
    if (engine) engine->waitForEventRelayForTesting();
    time.runUntilIdle();
  }
  void forward(std::chrono::nanoseconds by) {
    time.fastForwardBy(by);
    settle();
  }
  void tick() {
    engine->queue().sync([&] { engine->tickForTesting(); });
    settle();
  }
  SwitcherRuntimeState onProgram(const Uuid& id) {
    SwitcherRuntimeState state;
    state.programInputID = id;
    return state;
  }
  // What arrived, without holding the tap's buffers.
  std::vector<Received> drain() {
    std::vector<Received> frames;
    while (auto frame = program->dequeue())
      frames.push_back({frame->timing, pixel(frame->pixelBuffer, 2, 2)});
    return frames;
  }

  VirtualTimeEnvironment time;
  testsupport::TemporaryFolder folder{"vorlantic-cadence"};
  std::filesystem::path defaultsFile = folder.path() / "settings.json";
  UserDefaults defaults{defaultsFile};
  ProgramRenderStageMonitor monitor{defaults};
  VideoSettings settings;
  Pictures pictures;
  const Uuid a = Uuid::random(), b = Uuid::random();
  std::shared_ptr<ProgramOutputTap> tap = std::make_shared<ProgramOutputTap>();
  std::shared_ptr<ProgramOutputTap> clean = std::make_shared<ProgramOutputTap>();
  std::shared_ptr<ProgramVideoQueue> program;
  std::shared_ptr<ProgramCadenceEngine> engine;
  Uuid generation;
  std::vector<ProgramCadenceEvent> events;
  PixelBuffer latestPicture;
};

TEST_F(CadenceTest, WarmUpThenActiveThenFramesOneTickLate) {
  make(false);
  start(onProgram(a));
  ASSERT_EQ(events.size(), 2u);
  ASSERT_TRUE(events[0].output);
  EXPECT_EQ(events[0].output->sequenceNumber, 0u);
  EXPECT_FALSE(events[0].output->passFrame);
  EXPECT_EQ(events[0].diagnostics, (ProgramCadenceDiagnostics{1, 0, {}}));
  EXPECT_EQ(events[1].status, "Program renderer active");
  EXPECT_FALSE(events[1].output);
  EXPECT_TRUE(drain().empty());  // the warm-up frame is never published

  forward(20ms);  // the first tick anchors frame 0 and publishes nothing
  ASSERT_EQ(events.size(), 3u);
  EXPECT_FALSE(events[2].output);
  EXPECT_TRUE(drain().empty());

  forward(20ms);
  auto frames = drain();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].timing.sequenceNumber, 1u);
  EXPECT_EQ(frames[0].centre, red);
  ASSERT_TRUE(events.back().output);
  EXPECT_EQ(events.back().output->sequenceNumber, 1u);

  frames.clear();
  for (int i = 0; i < 50; ++i) {
    forward(20ms);
    for (const Received& frame : drain()) frames.push_back(frame);
  }
  ASSERT_EQ(frames.size(), 50u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].timing.sequenceNumber, i + 2);
    if (i > 0) {
      EXPECT_EQ(frames[i].timing.presentationTime.nanoseconds() -
                    frames[i - 1].timing.presentationTime.nanoseconds(),
                20'000'000);
    }
  }
  // No clean output attached: no clean picture.
  EXPECT_EQ(clean->counters().deliveredFrameCount, 0u);
}

TEST_F(CadenceTest, EarlyTicksRenderNothingAndLateOnesRound) {
  make(true);
  start(onProgram(a));
  tick();  // frame 0
  const std::size_t afterFirst = events.size();
  forward(8ms);  // 12 ms before frame 1: rounds to 0
  tick();
  EXPECT_EQ(events.size(), afterFirst);
  forward(4ms);  // 8 ms before frame 1: rounds to 1
  tick();
  EXPECT_EQ(events.size(), afterFirst + 1);
  ASSERT_TRUE(events.back().output);  // frame 0, published now
  forward(20ms);
  tick();
  ASSERT_TRUE(events.back().output);
  EXPECT_EQ(events.back().output->timestamp.nanoseconds() -
                events[events.size() - 2].output->timestamp.nanoseconds(),
            20'000'000);
}

TEST_F(CadenceTest, AStallCountsTheSkippedFramesAsDropped) {
  make(true);
  start(onProgram(a));
  tick();  // frame 0
  forward(20ms);
  tick();  // frame 1
  forward(120ms);
  tick();  // frame 7; 2 to 6 dropped
  forward(260ms);
  tick();  // frame 20; 8 to 19 dropped
  ASSERT_TRUE(events.back().diagnostics);
  EXPECT_EQ(events.back().diagnostics->dropped, 17u);
  EXPECT_EQ(events.back().diagnostics->rendered, 5u);
  EXPECT_EQ(events.back().diagnostics->timer.ticks, 3u);  // this tick counts after
  const auto frames = drain();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2].timing.sequenceNumber, 3u);  // consecutive, whatever was skipped
}

TEST_F(CadenceTest, TheCompletingTickCarriesTheFinishedState) {
  make(true);
  SwitcherRuntimeState state = onProgram(a);
  SwitcherTransition fade;
  fade.id = Uuid::random();
  fade.targetInputID = b;
  fade.returnPreviewInputID = a;
  fade.pacing = SwitcherTransition::Automatic{MediaTimestamp(std::int64_t(time.now())),
                                              MediaDuration(90'000'000)};
  state.transition = fade;
  start(state);
  std::optional<ProgramCadenceEvent> finished;
  for (int i = 0; i < 8 && !finished; ++i) {
    tick();
    if (events.back().state) finished = events.back();
    forward(20ms);
  }
  ASSERT_TRUE(finished);
  EXPECT_FALSE(finished->state->transition);
  EXPECT_EQ(finished->state->programInputID, b);
  EXPECT_EQ(finished->status, "Program renderer active");
  EXPECT_TRUE(finished->persistSelections);
  tick();  // the frame of the completing tick shows the target fully
  EXPECT_EQ(pixel(latestPicture, 2, 2), blue);
}

TEST_F(CadenceTest, StaleGenerationsAreIgnored) {
  make(true);
  start(onProgram(a));
  engine->updateState(onProgram(b), Uuid::random());
  tick();
  forward(20ms);
  tick();
  ASSERT_TRUE(events.back().output);
  EXPECT_EQ(events.back().output->sourceID, a);
  engine->updateState(onProgram(b), generation);
  forward(20ms);
  tick();
  forward(20ms);
  tick();
  EXPECT_EQ(events.back().output->sourceID, b);
}

TEST_F(CadenceTest, StopWithAFramePendingDropsIt) {
  make(true);
  start(onProgram(a));
  tick();
  forward(20ms);
  tick();
  EXPECT_EQ(drain().size(), 1u);
  engine->stop();
  settle();
  const std::size_t count = events.size();
  forward(20ms);
  tick();
  EXPECT_EQ(events.size(), count);
  EXPECT_TRUE(drain().empty());
}

TEST_F(CadenceTest, AnInvalidFrameRateStartsNoTimer) {
  make(false);
  settings.frameRate = {0, 1};
  start(onProgram(a));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].status);
  EXPECT_FALSE(events[0].output);
  forward(100ms);
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(CadenceTest, SwitchedPictureImage) {
  make(true);
  EXPECT_FALSE(engine->switchedPictureImage());
  start(onProgram(a));
  tick();
  const auto still = engine->switchedPictureImage();
  ASSERT_TRUE(still);
  EXPECT_EQ(still->width, W);
  // A busy queue: the caller gives up after a quarter of a second.
  std::atomic<bool> release{false};
  engine->queue().async([&] {
    while (!release.load()) std::this_thread::yield();
  });
  EXPECT_FALSE(engine->switchedPictureImage());
  release = true;
  settle();
}

TEST_F(CadenceTest, SteadyTicksAllocateNothing) {
  make(true);
  auto clean = this->clean->attach(4).queue;
  SwitcherRuntimeState state = onProgram(a);
  SwitcherTransition bar;
  bar.id = Uuid::random();
  bar.targetInputID = b;
  bar.returnPreviewInputID = a;
  bar.pacing = SwitcherTransition::Manual{0.5};
  state.transition = bar;
  state.blackout = SwitcherBlackout{MediaTimestamp(1), MediaDuration(1), 1, 0.5};
  generation = Uuid::random();
  auto providers = pictures.providers();
  const PixelBuffer overlay = solid(W, H, {0, 255, 0, 128}, false);
  providers.overlayLayerProvider = [&](MediaTimestamp, std::vector<ProgramOverlayLayer>& layers) {
    for (int i = 0; i < 8; ++i) {
      ProgramOverlayLayer layer;
      layer.surface = LiveVideoFrameSurface::pixelBuffer(overlay);
      layer.inputOrder = i;
      layers.push_back(layer);
    }
  };
  providers.programPictureProvider = [] { return std::optional(InputColorAdjustment{}); };
  engine->start(generation, state, settings, providers,
                [this](const ProgramCadenceEvent& event) { record(event); });
  settle();
  std::uint64_t allocations = 0;
  for (int i = 0; i < 600; ++i) {
    // The previous frame's passes finished first, so that what the tick measures does not
    // depend on how far the pass thread has got.
    (void)engine->switchedPictureImage();
    engine->queue().sync([&] {
      const std::uint64_t before = AllocationCounter::threadAllocations();
      engine->tickForTesting();
      if (i >= 100) allocations += AllocationCounter::threadAllocations() - before;
    });
    settle();
    events.clear();
    drain();
    while (clean->dequeue()) {
    }
    forward(20ms);
  }
  EXPECT_EQ(allocations, 0u);
}

// The cadence on its real timer: frames reach a consumer thread in order, at the show's
// rate, and a cut shows in the pixels.
TEST(ProgramCadenceRealRun, TwoSecondsOnTheRealTimer) {
  auto redPicture = picturetesting::ffmpegPicture("color=c=red", 64, 36);
  auto bluePicture = picturetesting::ffmpegPicture("color=c=blue", 64, 36);
  ASSERT_TRUE(redPicture && bluePicture);
  Pictures pictures;
  const Uuid a = Uuid::random(), b = Uuid::random();
  pictures.byInput = {{a, *redPicture}, {b, *bluePicture}};
  auto tap = std::make_shared<ProgramOutputTap>();
  auto clean = std::make_shared<ProgramOutputTap>();
  // Room for a second of frames: a consumer on a busy machine can fall that far behind.
  auto queue = tap->attach(64).queue;
  std::vector<Received> received;
  std::atomic<std::size_t> count{0};
  std::atomic<bool> running{true};
  std::thread consumer([&] {
    const auto take = [&] {
      while (auto frame = queue->dequeue()) {
        received.push_back({frame->timing, pixel(frame->pixelBuffer, 32, 18)});
        ++count;
      }
    };
    while (running.load()) {
      take();
      std::this_thread::sleep_for(1ms);  // a polling consumer, as an encoder loop is
    }
    take();
  });
  VideoSettings settings;
  settings.width = 64;
  settings.height = 36;
  settings.frameRate = {50, 1};
  auto engine = ProgramCadenceEngine::make(tap, clean);
  const Uuid generation = Uuid::random();
  SwitcherRuntimeState state;
  state.programInputID = a;
  engine->start(generation, state, settings, pictures.providers(),
                [](const ProgramCadenceEvent&) {});
  // A second of frames on each input, counted as they arrive: a busy machine takes longer.
  EXPECT_TRUE(MainQueue::shared().runUntil([&] { return count >= 50; }, 30s));
  state.programInputID = b;
  engine->updateState(state, generation);
  EXPECT_TRUE(MainQueue::shared().runUntil([&] { return count >= 100; }, 30s));
  engine->stop();
  MainQueue::shared().runFor(50ms);
  running = false;
  consumer.join();
  engine.reset();
  MainQueue::shared().runUntilIdle();

  ASSERT_GE(received.size(), 100u);
  bool sawRed = false, sawBlue = false;
  for (std::size_t i = 0; i < received.size(); ++i) {
    const Bgra centre = received[i].centre;
    if (centre.r > 200 && centre.b < 50) {
      EXPECT_FALSE(sawBlue) << "red after the cut, frame " << i;
      sawRed = true;
    }
    if (centre.b > 200 && centre.r < 50) sawBlue = true;
    if (i == 0) continue;
    EXPECT_EQ(received[i].timing.sequenceNumber, received[i - 1].timing.sequenceNumber + 1);
    const std::int64_t step = received[i].timing.presentationTime.nanoseconds() -
                              received[i - 1].timing.presentationTime.nanoseconds();
    EXPECT_EQ(step % 20'000'000, 0);
    EXPECT_GT(step, 0);
  }
  EXPECT_TRUE(sawRed);
  EXPECT_TRUE(sawBlue);
}

}  // namespace
}  // namespace vorlantic::program_cadence_engine_test
