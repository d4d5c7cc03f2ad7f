#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/meters/input_audio_activity_level.h"
#include "audio/meters/input_audio_activity_meter_store.h"
#include "audio/tests/manual_timing.h"

namespace vorlantic::audio {
namespace {

using Level = InputAudioActivityLevel;

// Targets: measure and schedule at most 0.5 % of a 10 ms quantum per strip and at most
// 1.5 times the plain loop (the publication pass is in the engine's benchmarks).
constexpr std::size_t kFrames = 480;

struct Block {
  std::vector<float> left = std::vector<float>(kFrames);
  std::vector<float> right = std::vector<float>(kFrames);
  Block() {
    for (std::size_t i = 0; i < kFrames; ++i) {
      left[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * i / 48000.0));
      right[i] = static_cast<float>(0.4 * std::cos(2 * std::numbers::pi * 660 * i / 48000.0));
    }
  }
};

// What a source lane does per strip and quantum: measure the block and schedule the
// reading. The worker releases what the mix rendered once per quantum for all strips; here
// once per 64 blocks, so the waiting list stays short as in a show.
void BM_MeasureAndSchedule(benchmark::State& state) {
  const Block block;
  testsupport::ManualTiming time;
  InputAudioActivityMeterStore store(time.timing());
  const Uuid input = Uuid::random();
  std::int64_t presentation = 0;
  std::int64_t blocks = 0;
  for (auto _ : state) {
    const Level level = Level::measure(block.left, block.right, -3);
    store.schedule({input, true, presentation, level});
    presentation += 10'000'000;
    if (++blocks % 64 == 0) store.releaseRendered(presentation);
    benchmark::DoNotOptimize(level);
  }
}
BENCHMARK(BM_MeasureAndSchedule);

void BM_Measure(benchmark::State& state) {
  const Block block;
  for (auto _ : state) {
    const Level level = Level::measure(block.left, block.right, -3);
    benchmark::DoNotOptimize(level);
  }
}
BENCHMARK(BM_Measure);

// The plain work the meter cannot avoid: the two peaks of the block.
void BM_PlainTwoPeaks(benchmark::State& state) {
  const Block block;
  for (auto _ : state) {
    float left = 0, right = 0;
    for (std::size_t i = 0; i < kFrames; ++i) {
      left = std::max(left, std::fabs(block.left[i]));
      right = std::max(right, std::fabs(block.right[i]));
    }
    benchmark::DoNotOptimize(left);
    benchmark::DoNotOptimize(right);
  }
}
BENCHMARK(BM_PlainTwoPeaks);

}  // namespace
}  // namespace vorlantic::audio
