// The capture side of the delay lines: how long a capture thread waits in enqueue beside
// a mutex-guarded deque push, and what sixteen working lines cost in CPU.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sources/framework/source_delay_runtime.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;
using Payload = std::shared_ptr<const int>;
using Line = SourceDelayRuntime<Payload>;

std::unique_ptr<Line> makeLine(const Uuid& input, std::atomic<std::uint64_t>& released) {
  const auto limits = SourceDelayProofConfiguration::default_().makeLimits();
  return std::make_unique<Line>(
      SourceDelayBuffer<Payload>(SourceDelayConfiguration::make(input, 200, limits)),
      "fi.quolbaxen.Vorlantic.operator.avf.delay." + input.string(), 5ms, 100,
      [] { return MediaHostClock::currentTimestamp(); },
      [] { return MediaDuration::milliseconds(20); },
      [] { return MediaDuration::milliseconds(40); }, MediaDuration(),
      &SourceDelayMemoryLedger::shared(),
      [&released](Line::Sample&) { released.fetch_add(1, std::memory_order_relaxed); },
      [](const SourceDelayBufferStatistics&) {}, [](const std::optional<std::string>&) {});
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

double nowNs() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
}

// Samples every 100 µs for two seconds, so that the line holds its 200 ms and its tick
// runs beside the capture thread as in a show.
void BM_EnqueueWaitBesideMutexDeque(benchmark::State& state) {
  constexpr int samples = 20000;
  const Uuid input = Uuid::random();
  std::atomic<std::uint64_t> released{0};
  auto line = makeLine(input, released);
  const Payload picture = std::make_shared<const int>(1);

  std::mutex mutex;
  std::deque<Payload> deque;
  std::atomic<bool> draining{true};
  std::thread consumer([&] {
    while (draining.load()) {
      {
        std::lock_guard guard(mutex);
        while (deque.size() > 2000) deque.pop_front();
      }
      std::this_thread::sleep_for(5ms);
    }
  });

  std::vector<double> enqueueWaits, dequeWaits;
  enqueueWaits.reserve(samples);
  dequeWaits.reserve(samples);
  for (auto _ : state) {
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < samples; ++i) {
      const TimestampedMediaSampleDescriptor descriptor{
          input, i % 3 == 0 ? MediaStreamKind::video : MediaStreamKind::audio,
          MediaSampleTiming{MediaHostClock::currentTimestamp(), MediaDuration(), 0}};
      const double a = nowNs();
      line->enqueue(descriptor, picture, 3840);
      const double b = nowNs();
      {
        std::lock_guard guard(mutex);
        deque.push_back(picture);
      }
      const double c = nowNs();
      enqueueWaits.push_back(b - a);
      dequeWaits.push_back(c - b);
      next += 100us;
      std::this_thread::sleep_until(next);
    }
  }
  draining = false;
  consumer.join();
  line->stop();
  const double p50 = percentile(enqueueWaits, 0.5), p99 = percentile(enqueueWaits, 0.99);
  const double d50 = percentile(dequeWaits, 0.5), d99 = percentile(dequeWaits, 0.99);
  state.counters["enqueue_p50_ns"] = p50;
  state.counters["enqueue_p99_ns"] = p99;
  state.counters["deque_p50_ns"] = d50;
  state.counters["deque_p99_ns"] = d99;
  state.counters["p50_ratio"] = p50 / d50;
  state.counters["p99_ratio"] = p99 / d99;
  state.counters["p99_share_of_20ms_pct"] = p99 / 20e6 * 100;
}
BENCHMARK(BM_EnqueueWaitBesideMutexDeque)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

double processCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Sixteen lines, each taking 50 pictures and 100 sound blocks a second at a 200 ms delay,
// fed by one capture thread; the process's CPU time over the wall time is the share of
// one core (the feeding thread's own sleeping included). With argument 0 nothing is fed:
// what the sixteen 5 ms ticks cost by themselves.
void BM_SixteenLinesShareOfOneCore(benchmark::State& state) {
  const bool feed = state.range(0) != 0;
  constexpr int lines = 16;
  constexpr auto seconds = 5s;
  std::atomic<std::uint64_t> released{0};
  std::vector<Uuid> inputs;
  std::vector<std::unique_ptr<Line>> delayLines;
  for (int i = 0; i < lines; ++i) {
    inputs.push_back(Uuid::random());
    delayLines.push_back(makeLine(inputs.back(), released));
  }
  const Payload picture = std::make_shared<const int>(1);
  double share = 0;
  for (auto _ : state) {
    const double cpuStart = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    std::uint64_t tick = 0;
    while (std::chrono::steady_clock::now() - start < seconds) {
      // Every 10 ms: one sound block per line, and a picture every other time (50 + 100/s).
      for (int i = 0; i < lines && feed; ++i) {
        const auto now = MediaHostClock::currentTimestamp();
        delayLines[i]->enqueue({inputs[i], MediaStreamKind::audio, {now, MediaDuration(), tick}},
                               picture, 3840);
        if (tick % 2 == 0)
          delayLines[i]->enqueue({inputs[i], MediaStreamKind::video, {now, MediaDuration(), tick}},
                                 picture, 8'294'400);
      }
      ++tick;
      next += 10ms;
      std::this_thread::sleep_until(next);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    share = (processCpuSeconds() - cpuStart) / wall;
  }
  for (auto& line : delayLines) line->stop();
  state.counters["share_of_one_core_pct"] = share * 100;
  state.counters["released"] = static_cast<double>(released.load());
}
BENCHMARK(BM_SixteenLinesShareOfOneCore)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vorlantic
