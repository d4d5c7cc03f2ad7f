// The workload meter's two costs: one recording under its owner's uncontended lock,
// beside the bare lock and unlock, and the 95th percentile of a full meter, which the
// Program render stage report asks for once per stage every 10 s.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <random>

#include "platform/audio_workload_meter.h"

namespace vorlantic {
namespace {

std::array<std::uint64_t, 1024> durations() {
  std::mt19937_64 generator(7);
  std::uniform_int_distribution<std::uint64_t> distribution(0, 25'000'000);
  std::array<std::uint64_t, 1024> values{};
  for (auto& value : values) value = distribution(generator);
  return values;
}

void BareLockAndUnlock(benchmark::State& state) {
  std::mutex lock;
  for (auto _ : state) {
    lock.lock();
    benchmark::ClobberMemory();
    lock.unlock();
  }
}
BENCHMARK(BareLockAndUnlock);

void RecordUnderAnUncontendedLock(benchmark::State& state) {
  std::mutex lock;
  AudioWorkloadMeter meter;
  const auto values = durations();
  std::size_t i = 0;
  for (auto _ : state) {
    lock.lock();
    meter.record(values[i++ & 1023]);
    benchmark::ClobberMemory();
    lock.unlock();
  }
  benchmark::DoNotOptimize(meter.count());
}
BENCHMARK(RecordUnderAnUncontendedLock);

// Read against the 20 ms frame of a 50 Hz show.
void Percentile95OfAMillionDurations(benchmark::State& state) {
  AudioWorkloadMeter meter;
  const auto values = durations();
  for (int i = 0; i < 1'000'000; ++i) meter.record(values[static_cast<std::size_t>(i) & 1023]);
  double p = 0.95;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(meter.percentileNanoseconds(p));
  }
}
BENCHMARK(Percentile95OfAMillionDurations);

}  // namespace
}  // namespace vorlantic
