// One Program frame through the render worker as the cadence draws it, in three scenes,
// and a minute of the cadence on its real timer feeding three drained output queues.
// Run with `taskset -c 0,1` for the figures of a two-core machine.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/main_queue.h"
#include "platform/user_defaults.h"
#include "video/program/program_cadence_engine.h"
#include "video/program/program_render_worker.h"
#include "video/program_render_stage_monitor.h"

namespace vorlantic::program_cadence_bench {
namespace {

constexpr int W = 1920, H = 1080;

PixelBuffer picture(int width, int height, bool opaque, int seed) {
  PixelBuffer buffer = *PixelBuffer::make(width, height);
  for (int r = 0; r < height; ++r) {
    std::uint8_t* row = buffer.mutableRow(r);
    for (int c = 0; c < width; ++c) {
      const int a = opaque ? 255 : (c * 255 / std::max(1, width - 1));
      row[c * 4 + 0] = static_cast<std::uint8_t>(((c + seed) * 7 % 256) * a / 255);
      row[c * 4 + 1] = static_cast<std::uint8_t>(((r + seed) * 5 % 256) * a / 255);
      row[c * 4 + 2] = static_cast<std::uint8_t>(((c + r) * 3 % 256) * a / 255);
      row[c * 4 + 3] = static_cast<std::uint8_t>(a);
    }
  }
  buffer.setOpaque(opaque);
  buffer.publish();
  return buffer;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1,
                         static_cast<std::size_t>(std::ceil(p * values.size())) - 1)];
}

struct Scene {
  const Uuid cameraA = Uuid::random();
  const Uuid camera4K = Uuid::random();
  const PixelBuffer a = picture(W, H, true, 6);
  const PixelBuffer uhd = picture(3840, 2160, true, 7);
  const PixelBuffer pip = picture(W, H, true, 8);
  const PixelBuffer lowerThird = picture(W, 300, false, 9);
  const PixelBuffer fullAlpha = picture(W, H, false, 10);
  const PixelBuffer ticker = picture(3000, 80, false, 11);
  std::vector<ProgramOverlayLayer> overlays;

  Scene() {
    for (int i = 0; i < 4; ++i) {
      ProgramOverlayLayer layer;
      layer.surface = LiveVideoFrameSurface::pixelBuffer(pip);
      layer.transform.width = layer.transform.height = 0.25;
      layer.transform.centerX = 0.2 + 0.2 * i;
      layer.transform.centerY = 0.3;
      layer.transform.shape = InputFrameShape{0.15, 0.004, "#FFFFFF"};
      layer.inputOrder = i;
      overlays.push_back(layer);
    }
    for (int i = 0; i < 2; ++i) {
      ProgramOverlayLayer layer;
      layer.surface = LiveVideoFrameSurface::pixelBuffer(lowerThird);
      layer.transform.centerY = 0.8 + 0.05 * i;
      layer.opacity = 0.8;
      layer.scrollTranslation = ImagePoint{0, 0};
      layer.inputOrder = 4 + i;
      overlays.push_back(layer);
    }
    ProgramOverlayLayer full;
    full.surface = LiveVideoFrameSurface::pixelBuffer(fullAlpha);
    full.inputOrder = 6;
    overlays.push_back(full);
    ProgramOverlayLayer tick;
    tick.surface = LiveVideoFrameSurface::pixelBuffer(ticker);
    tick.transform.centerY = 0.95;
    tick.scrollTranslation = ImagePoint{0, 0};
    tick.inputOrder = 7;
    overlays.push_back(tick);
  }

  // 0: one input at 1:1; 1: a crossfade at 0.5 with eight overlays, the Program picture
  // pass and blackout 0.5; 2: the same from the frozen outgoing snapshot.
  SwitcherRuntimeState state(int kind, MediaTimestamp at) const {
    SwitcherRuntimeState s;
    s.programInputID = cameraA;
    if (kind == 0) return s;
    SwitcherTransition t;
    t.id = transitionID;
    t.targetInputID = camera4K;
    t.returnPreviewInputID = cameraA;
    t.pacing = SwitcherTransition::Manual{0.5};
    t.usesOutgoingSnapshot = kind == 2;
    s.transition = t;
    s.blackout = SwitcherBlackout{at, MediaDuration(1), 0.5, 0.5};
    return s;
  }

  ProgramCadenceEngine::Providers providers(int kind) const {
    ProgramCadenceEngine::Providers p;
    p.surfaceProvider = [this](const Uuid& id,
                               MediaTimestamp) -> std::optional<LiveVideoRenderSnapshot> {
      if (id == cameraA) return LiveVideoRenderSnapshot{LiveVideoFrameSurface::pixelBuffer(a), 1};
      if (id == camera4K)
        return LiveVideoRenderSnapshot{LiveVideoFrameSurface::pixelBuffer(uhd), 1};
      return std::nullopt;
    };
    if (kind > 0) {
      p.overlayLayerProvider = [this](MediaTimestamp, std::vector<ProgramOverlayLayer>& into) {
        into.insert(into.end(), overlays.begin(), overlays.end());
      };
      p.programPictureProvider = [] { return std::optional(InputColorAdjustment{}); };
    }
    return p;
  }

  Uuid transitionID = Uuid::random();
};

VideoSettings settings1080p50() {
  VideoSettings s;
  s.width = W;
  s.height = H;
  s.frameRate = {50, 1};
  return s;
}

struct Monitor {
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / "vorlantic-cadence-bench-defaults.json";
  UserDefaults defaults{file};
  ProgramRenderStageMonitor monitor{defaults};
  Monitor() { monitor.setReportingEnabled(true); }
  ~Monitor() {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
};

void stageCounters(benchmark::State& state, ProgramRenderStageMonitor& monitor) {
  const auto report = monitor.reportIfDue(~0ull >> 1);
  if (!report) return;
  for (const ProgramRenderStageReading& reading : report->readings) {
    const std::string name(toString(reading.stage));
    state.counters[name + "_p95_us"] = static_cast<double>(reading.p95Nanoseconds) / 1000.0;
    state.counters[name + "_max_us"] = static_cast<double>(reading.maximumNanoseconds) / 1000.0;
  }
  state.counters["meter_misses"] = static_cast<double>(report->deadlineMissCount);
}

void BM_ProgramFrame(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  Scene scene;
  Monitor monitor;
  monitor.monitor.reportIfDue(1);  // opens the window
  ProgramRenderWorker worker(std::make_unique<ProgramCompositor>(nullptr, &monitor.monitor));
  const VideoSettings settings = settings1080p50();
  const ProgramCadenceEngine::Providers providers = scene.providers(kind);
  ProgramRenderRequest request;
  std::vector<double> times;
  times.reserve(600);
  std::uint64_t sequence = 0;
  // memcpy of one frame in the same run, the yardstick of scene (a).
  PixelBuffer copy = *PixelBuffer::make(W, H);
  std::vector<double> copies;
  for (auto _ : state) {
    const MediaTimestamp at(static_cast<std::int64_t>(sequence) * 20'000'000 + 1);
    ProgramCadenceEngine::fillRequest(request, providers, scene.state(kind, at), at, settings,
                                      false, ++sequence);
    const auto start = std::chrono::steady_clock::now();
    ProgramRenderOutput output = worker.encode(request);
    output.passFrame->waitUntilCompleted();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times.push_back(seconds);
    monitor.monitor.recordFrame(static_cast<std::uint64_t>(seconds * 1e9), 20'000'000);
    const auto copyStart = std::chrono::steady_clock::now();
    std::memcpy(copy.mutableData(), scene.a.data(), scene.a.bytesPerRow() * H);
    benchmark::ClobberMemory();
    copies.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - copyStart).count());
  }
  state.counters["p50_ms"] = percentile(times, 0.5) * 1e3;
  state.counters["p95_ms"] = percentile(times, 0.95) * 1e3;
  state.counters["max_ms"] = *std::max_element(times.begin(), times.end()) * 1e3;
  state.counters["p95_share"] = percentile(times, 0.95) / 0.020;
  state.counters["over_period"] = static_cast<double>(
      std::count_if(times.begin(), times.end(), [](double t) { return t > 0.020; }));
  state.counters["memcpy_p50_ms"] = percentile(copies, 0.5) * 1e3;
  state.counters["p50_per_memcpy"] = percentile(times, 0.5) / percentile(copies, 0.5);
  stageCounters(state, monitor.monitor);
}
BENCHMARK(BM_ProgramFrame)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgNames({"scene"})
    ->Iterations(500)
    ->UseRealTime();

// A cut to a still through the render worker, as the cadence draws it: each cut shows a
// still not shown before (an image session's next slide, decoded to fit the canvas),
// then a tick of the same still. Args: the still's width (1920: the canvas; 1440: 4:3);
// whether its maker prepared Program's picture of it (1, as the image session does) or
// Program converts it on the cut's tick (0).
void BM_CutToAStill(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const bool prepared = state.range(1) != 0;
  Monitor monitor;
  ProgramRenderWorker worker(std::make_unique<ProgramCompositor>(nullptr, &monitor.monitor));
  const VideoSettings settings = settings1080p50();
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * H * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i)
    rgba[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 7 / 5);
  std::vector<std::shared_ptr<const StillImage>> stills;
  for (int i = 0; i < 24; ++i) {
    const auto still = StillImage::make(width, H, rgba);
    if (prepared)
      std::const_pointer_cast<StillImage>(still)->canvasPicture =
          *ProgramCompositor::canvasPicture(*still, nullptr);
    stills.push_back(still);
  }
  const Uuid image = Uuid::random();
  std::shared_ptr<const StillImage> shown;
  ProgramCadenceEngine::Providers providers;
  providers.surfaceProvider = [&](const Uuid&,
                                  MediaTimestamp) -> std::optional<LiveVideoRenderSnapshot> {
    return LiveVideoRenderSnapshot{LiveVideoFrameSurface::image(shown), 1};
  };
  SwitcherRuntimeState program;
  program.programInputID = image;
  ProgramRenderRequest request;
  std::uint64_t sequence = 0;
  const auto tick = [&] {
    const MediaTimestamp at(static_cast<std::int64_t>(sequence) * 20'000'000 + 1);
    ProgramCadenceEngine::fillRequest(request, providers, program, at, settings, false, ++sequence);
    const auto start = std::chrono::steady_clock::now();
    ProgramRenderOutput output = worker.encode(request);
    output.passFrame->waitUntilCompleted();
    request.surfacesByInputID.clear();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<double> cuts, steady;
  std::size_t next = 0;
  for (int i = 0; i < 4; ++i) {  // the worker's first frames make its canvases
    shown = stills[next++ % stills.size()];
    tick();
    tick();
  }
  for (auto _ : state) {
    shown = stills[next++ % stills.size()];
    cuts.push_back(tick());
    steady.push_back(tick());
  }
  state.counters["cut_p50_ms"] = percentile(cuts, 0.5) * 1e3;
  state.counters["cut_max_ms"] = *std::max_element(cuts.begin(), cuts.end()) * 1e3;
  state.counters["tick_p50_ms"] = percentile(steady, 0.5) * 1e3;
  state.counters["tick_max_ms"] = *std::max_element(steady.begin(), steady.end()) * 1e3;
}
BENCHMARK(BM_CutToAStill)
    ->ArgsProduct({{1920, 1440}, {0, 1}})
    ->ArgNames({"width", "prepared"})
    ->Iterations(200)
    ->UseRealTime();

// Scene (b) for a minute on the real timer, three queues drained by consumers: one as
// it is, one through a 720p scaler, one turned for a portrait output.
void BM_CadenceRun(benchmark::State& state) {
  const auto seconds = std::chrono::seconds(state.range(0));
  Scene scene;
  for (auto _ : state) {
    auto tap = std::make_shared<ProgramOutputTap>();
    auto clean = std::make_shared<ProgramOutputTap>();
    auto engine = ProgramCadenceEngine::make(tap, clean);
    std::atomic<bool> running{true};
    std::atomic<std::uint64_t> consumed[3] = {0, 0, 0};
    std::vector<std::thread> consumers;
    for (int i = 0; i < 3; ++i) {
      consumers.emplace_back([&, i, queue = tap->attach(4).queue] {
        std::optional<ProgramFrameScaler> scaler;
        if (i == 1) scaler.emplace(1280, 720, StreamPicture::landscape);
        if (i == 2) scaler.emplace(1080, 1920, StreamPicture::portraitRotated);
        while (running.load()) {
          while (auto frame = queue->dequeue()) {
            if (scaler) benchmark::DoNotOptimize(scaler->scaled(frame->pixelBuffer));
            consumed[i].fetch_add(1);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      });
    }
    ProgramCadenceDiagnostics last;
    ProgramTimerReading timer;
    const Uuid generation = Uuid::random();
    engine->start(generation, scene.state(1, MediaTimestamp(1)), settings1080p50(),
                  scene.providers(1), [&](const ProgramCadenceEvent& event) {
                    if (!event.diagnostics) return;
                    last = *event.diagnostics;
                    timer.latestWakeLatenessNanoseconds =
                        std::max(timer.latestWakeLatenessNanoseconds,
                                 event.diagnostics->timer.latestWakeLatenessNanoseconds);
                    timer.longestTickNanoseconds =
                        std::max(timer.longestTickNanoseconds,
                                 event.diagnostics->timer.longestTickNanoseconds);
                    timer.ticksOverAFrame += event.diagnostics->timer.ticksOverAFrame;
                    timer.ticks += event.diagnostics->timer.ticks;
                  });
    MainQueue::shared().runFor(seconds);
    engine->stop();
    MainQueue::shared().runFor(std::chrono::milliseconds(100));
    running = false;
    for (auto& consumer : consumers) consumer.join();
    engine.reset();
    MainQueue::shared().runUntilIdle();
    state.counters["rendered"] = static_cast<double>(last.rendered);
    state.counters["dropped"] = static_cast<double>(last.dropped);
    state.counters["wake_lateness_max_ms"] =
        static_cast<double>(timer.latestWakeLatenessNanoseconds) / 1e6;
    state.counters["wake_lateness_share"] =
        static_cast<double>(timer.latestWakeLatenessNanoseconds) / 20e6;
    state.counters["longest_tick_ms"] = static_cast<double>(timer.longestTickNanoseconds) / 1e6;
    state.counters["ticks_over_a_frame"] = static_cast<double>(timer.ticksOverAFrame);
    state.counters["consumed_plain"] = static_cast<double>(consumed[0].load());
    state.counters["consumed_720p"] = static_cast<double>(consumed[1].load());
    state.counters["consumed_portrait"] = static_cast<double>(consumed[2].load());
    state.counters["tap_delivered"] = static_cast<double>(tap->counters().deliveredFrameCount);
  }
}
BENCHMARK(BM_CadenceRun)->Arg(60)->ArgNames({"seconds"})->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace vorlantic::program_cadence_bench
