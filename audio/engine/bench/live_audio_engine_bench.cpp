#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/audio_mixer_core.h"
#include "audio/engine/live/live_audio_source_lanes.h"
#include "audio/engine/live/live_audio_source_processor.h"
#include "audio/engine/live/live_audio_timeline_accumulator.h"
#include "audio/engine/vst3/live_audio_vst3_processing_path.h"

namespace vorlantic {
namespace {

constexpr std::int64_t kRate = 48000;
constexpr std::int64_t kQuantum = 480;

std::vector<float> noise(std::size_t frames, std::uint32_t seed) {
  std::vector<float> samples(frames);
  for (float& sample : samples) {
    seed = seed * 1664525u + 1013904223u;
    sample = (static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f) * 0.5f;
  }
  return samples;
}

audio::VorlanticBuiltInEffectsParameters fullEffects() {
  using audio::VorlanticEQBandType;
  auto record = audio::VorlanticBuiltInEffectsNeutralParameters();
  record.eq.isOn = true;
  record.eq.bands[0] = {true, VorlanticEQBandType::highPass, 80, 0, 0.707, 24};
  record.eq.bands[1] = {true, VorlanticEQBandType::lowShelf, 200, 3, 0.707, 24};
  record.eq.bands[2] = {true, VorlanticEQBandType::bell, 1000, -4, 1.5, 24};
  record.eq.bands[3] = {true, VorlanticEQBandType::highShelf, 5000, 2, 0.707, 24};
  record.eq.bands[4] = {true, VorlanticEQBandType::lowPass, 18000, 0, 0.707, 24};
  record.compressor = {true, -24, 4, 5, 100, 6};
  record.limiter = {true, 6, -1, 50};
  return record;
}

InputAudioSettings masterAndTwoBuses() {
  InputAudioSettings settings = InputAudioSettings::default_();
  settings.mixAssignments[AudioMix::busA] = true;
  settings.mixAssignments[AudioMix::busB] = true;
  return settings;
}

// One strip as the worker runs it: a block loaded, processed and placed on the timeline.
struct BenchStrip {
  BenchStrip(std::int64_t rate, bool effects)
      : path(LiveAudioVST3ProcessingPath::builtInOnly(kRate)),
        processor(rate, 2, kRate, AudioResamplingQuality::balancedLive, path, 100),
        frames(rate / 100),
        left(noise(static_cast<std::size_t>(frames), static_cast<std::uint32_t>(rate) + 1)),
        right(noise(static_cast<std::size_t>(frames), static_cast<std::uint32_t>(rate) + 2)) {
    if (effects) path->publishBuiltInEffects(fullEffects());
  }

  void run(LiveAudioTimelineAccumulator& timeline, MediaTimestamp time,
           const InputAudioSettings& settings) {
    processor.loadStereo(left.data(), right.data(), frames);
    auto activity = [](std::span<const float>, std::span<const float>,
                       const audio::SourceMeterPoint&) {};
    auto output = [&](const LiveAudioMixPlanes& planes, std::uint32_t mask) {
      benchmark::DoNotOptimize(timeline.submit(planes, time, mask));
    };
    processor.processNormalized(frames, settings, 1, std::nullopt, activity, std::nullopt, output);
  }

  std::shared_ptr<LiveAudioVST3ProcessingPath> path;
  LiveAudioSourceProcessor processor;
  std::int64_t frames;
  std::vector<float> left, right;
};

LiveAudioTimelineAccumulator benchTimeline() {
  return LiveAudioTimelineAccumulator(kRate, kQuantum, 3840, 56832, 4, 9);
}

// The timeline is never rendered: unanchored, every block is kept, as in a running show.
void BM_ProcessNormalizedAndSubmit(benchmark::State& state) {
  LiveAudioTimelineAccumulator timeline = benchTimeline();
  BenchStrip strip(kRate, false);
  const InputAudioSettings settings = masterAndTwoBuses();
  std::int64_t time = 1'000'000'000;
  for (auto _ : state) {
    strip.run(timeline, MediaTimestamp(time), settings);
    time += 10'000'000;
  }
}
BENCHMARK(BM_ProcessNormalizedAndSubmit)->Unit(benchmark::kMicrosecond);

void BM_KernelMixIntoThreePairs(benchmark::State& state) {
  const std::vector<float> left = noise(kQuantum, 1);
  const std::vector<float> right = noise(kQuantum, 2);
  std::vector<float> planes(6 * kQuantum);
  for (auto _ : state) {
    audio::VorlanticAudioMixer::mixSource(
        left.data(), right.data(), kQuantum, 1, 1, 1, 1, true, true, true, planes.data(),
        planes.data() + kQuantum, planes.data() + 2 * kQuantum, planes.data() + 3 * kQuantum,
        planes.data() + 4 * kQuantum, planes.data() + 5 * kQuantum);
    benchmark::DoNotOptimize(planes.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_KernelMixIntoThreePairs)->Unit(benchmark::kMicrosecond);

// 32 strips, 8 of them at 44.1 kHz through the converter, for one 10 ms quantum.
void BM_ThirtyTwoStripsPerQuantum(benchmark::State& state) {
  const bool effects = state.range(0) != 0;
  LiveAudioTimelineAccumulator timeline = benchTimeline();
  std::vector<std::unique_ptr<BenchStrip>> strips;
  for (int i = 0; i < 32; ++i)
    strips.push_back(std::make_unique<BenchStrip>(i < 8 ? 44100 : kRate, effects));
  const InputAudioSettings settings = masterAndTwoBuses();
  std::int64_t time = 1'000'000'000;
  for (auto _ : state) {
    for (auto& strip : strips) strip->run(timeline, MediaTimestamp(time), settings);
    time += 10'000'000;
  }
  state.counters["core share per quantum"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 0.010,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ThirtyTwoStripsPerQuantum)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The built-in processor alone, 32 strips of one quantum each.
void BM_ThirtyTwoBuiltInProcessors(benchmark::State& state) {
  std::vector<std::unique_ptr<audio::VorlanticBuiltInAudioEffects>> effects;
  for (int i = 0; i < 32; ++i) {
    effects.push_back(std::make_unique<audio::VorlanticBuiltInAudioEffects>(kRate));
    effects.back()->publishParameters(fullEffects());
  }
  const std::vector<float> sourceLeft = noise(kQuantum, 1);
  const std::vector<float> sourceRight = noise(kQuantum, 2);
  std::vector<float> left(kQuantum), right(kQuantum);
  for (auto _ : state) {
    for (auto& strip : effects) {
      std::memcpy(left.data(), sourceLeft.data(), kQuantum * sizeof(float));
      std::memcpy(right.data(), sourceRight.data(), kQuantum * sizeof(float));
      strip->process(left.data(), right.data(), kQuantum);
      benchmark::DoNotOptimize(left.data());
    }
  }
}
BENCHMARK(BM_ThirtyTwoBuiltInProcessors)->Unit(benchmark::kMicrosecond);

// Timed by hand around the pass alone: each quantum must first be placed by a source.
void BM_RenderReadyPlanesOneQuantum(benchmark::State& state) {
  LiveAudioTimelineAccumulator timeline = benchTimeline();
  BenchStrip strip(kRate, false);
  const InputAudioSettings settings = masterAndTwoBuses();
  std::int64_t now = 1'000'000'000;
  timeline.renderReadyPlanes(
      MediaTimestamp(now), std::nullopt,
      [](const LiveAudioMixPlanes&, MediaTimestamp, std::int64_t, bool, const SoloRender&) {});
  for (auto _ : state) {
    now += 10'000'000;
    strip.run(timeline, MediaTimestamp(now - 80'000'000), settings);
    const auto start = std::chrono::steady_clock::now();
    timeline.renderReadyPlanes(
        MediaTimestamp(now), 1,
        [](const LiveAudioMixPlanes& planes, MediaTimestamp, std::int64_t, bool,
           const SoloRender&) { benchmark::DoNotOptimize(planes.base); });
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_RenderReadyPlanesOneQuantum)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_MemcpyEighteenPlanes(benchmark::State& state) {
  std::vector<float> ring(18 * 56832);
  std::vector<float> render(18 * kQuantum);
  std::int64_t offset = 0;
  for (auto _ : state) {
    for (std::int64_t p = 0; p < 18; ++p) {
      std::memcpy(render.data() + p * kQuantum, ring.data() + p * 56832 + offset,
                  kQuantum * sizeof(float));
    }
    offset = (offset + kQuantum) % (56832 - kQuantum);
    benchmark::DoNotOptimize(render.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyEighteenPlanes)->Unit(benchmark::kMicrosecond);

void BM_MakeProcessor(benchmark::State& state) {
  const std::int64_t rate = state.range(0);
  for (auto _ : state) {
    LiveAudioSourceProcessor processor(rate, 2, kRate, AudioResamplingQuality::balancedLive,
                                       LiveAudioVST3ProcessingPath::builtInOnly(kRate), 100);
    benchmark::DoNotOptimize(&processor);
  }
}
BENCHMARK(BM_MakeProcessor)->Arg(48000)->Arg(44100)->Unit(benchmark::kMicrosecond);

void BM_RunTogetherThreeEmptyTasks(benchmark::State& state) {
  LiveAudioSourceLanes lanes(2);
  auto nothing = [] {};
  const std::array<LiveAudioLaneTask, 3> tasks = {LiveAudioLaneTask::of(nothing),
                                                  LiveAudioLaneTask::of(nothing),
                                                  LiveAudioLaneTask::of(nothing)};
  std::int64_t runs = 0;
  for (auto _ : state) {
    lanes.runTogether(tasks);
    if (++runs % 1024 == 0) lanes.drainReleases();
  }
}
BENCHMARK(BM_RunTogetherThreeEmptyTasks)->Unit(benchmark::kMicrosecond);

void BM_QuiesceIdleLanes(benchmark::State& state) {
  LiveAudioSourceLanes lanes(LiveAudioSourceLanes::defaultLaneCount());
  std::int64_t runs = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lanes.quiesceAndWait(std::chrono::milliseconds(50)));
    if (++runs % 256 == 0) lanes.drainReleases();
  }
}
BENCHMARK(BM_QuiesceIdleLanes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlantic
