#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio/builtin/processor.h"

namespace vorlantic::audio {
namespace {

// One engine quantum (10 ms at 48 kHz) through EQ (all five bands), compressor and limiter,
// settled, so that no band is redesigned.
void BM_BuiltInEffectsBlock(benchmark::State& state) {
  constexpr std::size_t frames = 480;
  builtin::Processor processor(48000);
  auto record = VorlanticBuiltInEffectsNeutralParameters();
  record.eq.isOn = true;
  record.eq.bands[0] = {true, VorlanticEQBandType::highPass, 80, 0, 0.707, 24};
  record.eq.bands[1] = {true, VorlanticEQBandType::lowShelf, 200, 3, 0.707, 24};
  record.eq.bands[2] = {true, VorlanticEQBandType::bell, 1000, -4, 1.5, 24};
  record.eq.bands[3] = {true, VorlanticEQBandType::highShelf, 5000, 2, 0.707, 24};
  record.eq.bands[4] = {true, VorlanticEQBandType::lowPass, 18000, 0, 0.707, 24};
  record.compressor = {true, -24, 4, 5, 100, 6};
  record.limiter = {true, 6, -1, 50};
  processor.publish(record);
  float l = 0;
  float r = 0;
  processor.process(&l, &r, 0);
  processor.reset();

  std::vector<float> sourceLeft(frames);
  std::vector<float> sourceRight(frames);
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < frames; ++i) {
    seed = seed * 1664525u + 1013904223u;
    sourceLeft[i] = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
    sourceRight[i] = -sourceLeft[i];
  }
  std::vector<float> left(frames);
  std::vector<float> right(frames);
  for (auto _ : state) {
    std::copy(sourceLeft.begin(), sourceLeft.end(), left.begin());
    std::copy(sourceRight.begin(), sourceRight.end(), right.begin());
    processor.process(left.data(), right.data(), frames);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
}
BENCHMARK(BM_BuiltInEffectsBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlantic::audio
