// The monitors beside their yardsticks: the standard multiview composed and drawn beside
// our scaler's ten area scales of its pictures alone, an unchanged multiview tick, a
// cached caption beside making one, a 1080p Program frame drawn fit into a 960 × 540
// monitor beside the scaler's 1080p to 540p alone, and a pacing count with reporting off
// beside a relaxed atomic load.
//
// The multiview figures are wall time (UseRealTime): the drawing's bands and tiles run on
// the shared worker pool, and the cadence waits for the last of them. Their processCpu
// counter is the CPU time of all the process's threads per draw, which a loaded machine
// stretches less than the wall time.

#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/user_defaults.h"
#include "video/image/image_scaler.h"
#include "video/image/render_context.h"
#include "video/monitor/monitor_framing.h"
#include "video/monitor/monitor_layer_renderer.h"
#include "video/monitor/monitor_pacing_monitor.h"
#include "video/monitor/multiview_composer.h"

namespace vorlantic {
namespace {

// A share of one 20 ms frame per iteration.
void frameShare(benchmark::State& state) {
  state.counters["frameShare"] = benchmark::Counter(
      0.020, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// CPU seconds of every thread of the process so far.
double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The process's CPU time per iteration since `start`, in milliseconds.
void processCpu(benchmark::State& state, double start) {
  state.counters["processCpuMs"] =
      benchmark::Counter((processCpuSeconds() - start) * 1e3, benchmark::Counter::kAvgIterations);
}

// A busy 1080p picture (so that nothing is flat enough to be cheap), published.
PixelBuffer busyPicture(int width, int height, int seed) {
  PixelBuffer buffer = *PixelBuffer::make(width, height);
  for (int r = 0; r < height; ++r) {
    std::uint8_t* p = buffer.mutableRow(r);
    for (int c = 0; c < width; ++c, p += 4) {
      p[0] = static_cast<std::uint8_t>((c * 3 + seed * 17) & 0xFF);
      p[1] = static_cast<std::uint8_t>((r * 5 + c + seed * 29) & 0xFF);
      p[2] = static_cast<std::uint8_t>((r * 7 + seed * 41) & 0xFF);
      p[3] = 255;
    }
  }
  buffer.setOpaque(true);
  buffer.publish();
  return buffer;
}

MonitorRenderFrame frameOf(const PixelBuffer& picture, std::uint64_t identity,
                           std::optional<Uuid> input) {
  return {LiveVideoFrameSurface::pixelBuffer(picture),
          identity,
          input,
          std::nullopt,
          std::nullopt,
          input.has_value()};
}

// The standard multiview: Preview and Program over eight inputs, every window captioned.
struct StandardMultiview {
  std::vector<PixelBuffer> pictures;
  std::vector<Uuid> inputs;
  MultiviewRenderPlan plan;

  StandardMultiview() {
    for (int i = 0; i < 10; ++i) pictures.push_back(busyPicture(1920, 1080, i));
    for (int i = 0; i < 9; ++i) inputs.push_back(Uuid::random());
    using Tally = MultiviewRenderPlan::Tally;
    plan.windows.push_back(
        {{0, 0, 0.5}, false, inputs[0], "PREVIEW \u00b7 Camera 1", Tally::preview, std::nullopt});
    plan.windows.push_back(
        {{0.5, 0, 0.5}, true, std::nullopt, "PROGRAM", Tally::program, std::nullopt});
    for (int i = 0; i < 8; ++i)
      plan.windows.push_back({{(i % 4) * 0.25, 0.5 + (i / 4) * 0.25, 0.25},
                              false,
                              inputs[static_cast<std::size_t>(i + 1)],
                              "Camera " + std::to_string(i + 2),
                              i == 1 ? Tally::program : Tally::none,
                              std::nullopt});
  }
  std::optional<MonitorRenderFrame> program() const { return frameOf(pictures[9], 1, {}); }
  std::optional<MonitorRenderFrame> input(const Uuid& id) const {
    for (std::size_t i = 0; i < inputs.size(); ++i)
      if (inputs[i] == id) return frameOf(pictures[i], 1, id);
    return std::nullopt;
  }
};

void BM_MultiviewComposedAndDrawn(benchmark::State& state) {
  const StandardMultiview mv;
  MultiviewComposer composer(ExternalProgramScalingMode::fit);
  RenderContext context;
  PixelBuffer out = *PixelBuffer::make(1920, 1080);
  const ImageRect bounds = ImageRect::make(0, 0, 1920, 1080);
  const auto draw = [&] {
    const auto frames = composer.frames(
        mv.plan, [&] { return mv.program(); }, [&](const Uuid& id) { return mv.input(id); });
    context.render(composer.composed(mv.plan, frames, bounds), out);
  };
  draw();  // captions cached, intermediates warm
  const double start = processCpuSeconds();
  for (auto _ : state) {
    draw();
    benchmark::ClobberMemory();
  }
  processCpu(state, start);
  frameShare(state);
}
BENCHMARK(BM_MultiviewComposedAndDrawn)->UseRealTime()->Unit(benchmark::kMillisecond);

// The yardstick: the same ten pictures area-scaled into their windows' sizes alone.
void BM_MultiviewTenAreaScales(benchmark::State& state) {
  const StandardMultiview mv;
  ImageScaler scaler;
  std::vector<PixelBuffer> windows;
  for (int i = 0; i < 2; ++i) windows.push_back(*PixelBuffer::make(955, 537));
  for (int i = 0; i < 8; ++i) windows.push_back(*PixelBuffer::make(475, 267));
  const double start = processCpuSeconds();
  for (auto _ : state) {
    for (std::size_t i = 0; i < windows.size(); ++i) scaler.scale(mv.pictures[i], windows[i]);
    benchmark::ClobberMemory();
  }
  processCpu(state, start);
  frameShare(state);
}
BENCHMARK(BM_MultiviewTenAreaScales)->UseRealTime()->Unit(benchmark::kMillisecond);

// A tick of the multiview renderer with nothing changed: gathered, compared, skipped.
void BM_MultiviewTickUnchanged(benchmark::State& state) {
  const StandardMultiview mv;
  auto renderer = MultiviewLayerRenderer::make(
      "bench", 50, ExternalProgramScalingMode::fit, [&] { return mv.program(); },
      [&](const Uuid& id) { return mv.input(id); });
  auto drawable = std::make_shared<OffscreenMonitorDrawable>(1920, 1080);
  renderer->setDrawable(drawable);
  renderer->setPlan(mv.plan);
  renderer->drawIfNeeded();
  for (auto _ : state) renderer->drawIfNeeded();
  if (drawable->presentedCount() != 1) state.SkipWithError("an unchanged tick drew");
  frameShare(state);
}
BENCHMARK(BM_MultiviewTickUnchanged)->UseRealTime();

void BM_LabelCached(benchmark::State& state) {
  MultiviewComposer composer(ExternalProgramScalingMode::fit);
  const std::string text = "Camera 12";
  composer.labelImage(text, 20, 1920);
  for (auto _ : state) benchmark::DoNotOptimize(composer.labelImage(text, 20, 1920));
  frameShare(state);
}
BENCHMARK(BM_LabelCached)->UseRealTime();

void BM_LabelMade(benchmark::State& state) {
  MultiviewComposer composer(ExternalProgramScalingMode::fit);
  std::uint64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string text = "Camera " + std::to_string(++n);
    state.ResumeTiming();
    benchmark::DoNotOptimize(composer.labelImage(text, 20, 1920));
  }
  frameShare(state);
}
BENCHMARK(BM_LabelMade)->UseRealTime();

// A new 1080p Program frame every tick, drawn fit into a 960 × 540 monitor.
void BM_ProgramMonitorFit(benchmark::State& state) {
  const PixelBuffer picture = busyPicture(1920, 1080, 3);
  std::uint64_t identity = 0;
  auto renderer = MonitorLayerRenderer::make(
      "program", 50, ExternalProgramScalingMode::fit,
      [&](const std::optional<Uuid>&) { return std::optional(frameOf(picture, ++identity, {})); });
  auto drawable = std::make_shared<OffscreenMonitorDrawable>(960, 540);
  renderer->setDrawable(drawable);
  renderer->drawIfNeeded();
  for (auto _ : state) renderer->drawIfNeeded();
  frameShare(state);
}
BENCHMARK(BM_ProgramMonitorFit)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Scaler1080To540(benchmark::State& state) {
  const PixelBuffer picture = busyPicture(1920, 1080, 3);
  PixelBuffer out = *PixelBuffer::make(960, 540);
  ImageScaler scaler;
  for (auto _ : state) {
    scaler.scale(picture, out);
    benchmark::ClobberMemory();
  }
  frameShare(state);
}
BENCHMARK(BM_Scaler1080To540)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PacingRecordOff(benchmark::State& state) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / "vorlantic-pacing-bench.json";
  UserDefaults defaults(file);
  MonitorPacingMonitor pacing(defaults);
  const std::optional<Uuid> program;
  std::uint64_t n = 0;
  for (auto _ : state) {
    pacing.recordTick(MonitorPacingSurface::program, n, program, 50, std::nullopt);
    benchmark::DoNotOptimize(n);
    ++n;
  }
}
BENCHMARK(BM_PacingRecordOff);

void BM_RelaxedAtomicLoad(benchmark::State& state) {
  std::atomic<bool> flag{false};
  std::uint64_t n = 0;
  std::uint64_t seen = 0;
  for (auto _ : state) {
    if (flag.load(std::memory_order_relaxed)) seen += n;
    benchmark::DoNotOptimize(n);
    ++n;
  }
  benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_RelaxedAtomicLoad);

}  // namespace
}  // namespace vorlantic
