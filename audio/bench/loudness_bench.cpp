#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "audio/loudness/loudness_meter.h"

namespace vorlantic::audio {
namespace {

constexpr unsigned kRate = 48000;
constexpr std::size_t kFrames = 60 * kRate;

// One minute of stereo: a tone over noise, with a quiet stretch so that the gates work.
struct Minute {
  std::vector<float> left;
  std::vector<float> right;
  std::vector<float> interleaved;

  Minute() : left(kFrames), right(kFrames), interleaved(2 * kFrames) {
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < kFrames; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const double n = static_cast<double>(seed >> 8) / (1u << 24) - 0.5;
      const double t = static_cast<double>(i) / kRate;
      const double level = (t > 20 && t < 30) ? 0.01 : 0.3;
      left[i] = static_cast<float>(level * (n + std::sin(2 * std::numbers::pi * 440 * t)));
      right[i] = static_cast<float>(level * (n - std::sin(2 * std::numbers::pi * 660 * t)));
      interleaved[2 * i] = left[i];
      interleaved[2 * i + 1] = right[i];
    }
  }
};

const Minute& minute() {
  static const Minute m;
  return m;
}

// Ours always measures true peak as well.
void BM_LoudnessMeterIntegratedOneMinute(benchmark::State& state) {
  const auto& m = minute();
  for (auto _ : state) {
    LoudnessMeter meter(kRate);
    meter.add(m.left, m.right);
    auto loudness = meter.integratedLoudness();
    benchmark::DoNotOptimize(loudness);
    benchmark::DoNotOptimize(meter.peakDetector.peak);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFrames));
}
BENCHMARK(BM_LoudnessMeterIntegratedOneMinute)->Unit(benchmark::kMillisecond);

void measureWithLibebur128(benchmark::State& state, int mode) {
  const auto& m = minute();
  for (auto _ : state) {
    ebur128_state* st = ebur128_init(2, kRate, mode);
    ebur128_add_frames_float(st, m.interleaved.data(), kFrames);
    double loudness = 0;
    ebur128_loudness_global(st, &loudness);
    benchmark::DoNotOptimize(loudness);
    if (mode & EBUR128_MODE_TRUE_PEAK & ~EBUR128_MODE_M & ~EBUR128_MODE_SAMPLE_PEAK) {
      double peak = 0;
      ebur128_true_peak(st, 0, &peak);
      benchmark::DoNotOptimize(peak);
    }
    ebur128_destroy(&st);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFrames));
}

void BM_Libebur128IntegratedOneMinute(benchmark::State& state) {
  measureWithLibebur128(state, EBUR128_MODE_I);
}
BENCHMARK(BM_Libebur128IntegratedOneMinute)->Unit(benchmark::kMillisecond);

void BM_Libebur128IntegratedAndTruePeakOneMinute(benchmark::State& state) {
  measureWithLibebur128(state, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
}
BENCHMARK(BM_Libebur128IntegratedAndTruePeakOneMinute)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlantic::audio
