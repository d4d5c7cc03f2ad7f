// The placement watch and the restarts over 64 strips, as the output controller runs them
// on its 1 s timer: the share of that period they take must stay negligible.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <set>
#include <vector>

#include "audio/engine/live/source_audio_placement_watch.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;

void BM_PlacementWatchAndRestartsOver64Strips(benchmark::State& state) {
  constexpr int strips = 64;
  std::map<Uuid, SourceAudioPlacementCounts> counts;
  std::set<Uuid> present;
  for (int k = 0; k < strips; ++k) {
    const Uuid id = Uuid::random();
    counts[id] = {};
    present.insert(id);
  }
  SourceAudioPlacementWatch watch;
  SourcePlacementRestarts restarts;
  SourceAudioPlacementWatch::Date now{};
  std::uint64_t window = 0;
  double passSeconds = 0;  // the two calls alone, without making up the counts
  for (auto _ : state) {
    // A quarter of the strips go unheard and come back every few windows, so that both
    // flips and the 5 s restarts are exercised.
    int index = 0;
    for (auto& [id, strip] : counts) {
      const bool late = index < strips / 4 && (window / 4) % 2 == 1;
      strip.keptFrameCount += late ? 0 : 48000;
      strip.lateFrameCount += late ? 48000 : 0;
      ++index;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto changes = watch.observe(counts, now);
    benchmark::DoNotOptimize(restarts.restarts(changes, present, now));
    passSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    now += 1s;
    ++window;
  }
  // One pass each timer period of 1 s, in percent.
  state.counters["share_of_period_percent"] =
      passSeconds / static_cast<double>(state.iterations()) * 100.0;
}
BENCHMARK(BM_PlacementWatchAndRestartsOver64Strips)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlantic
