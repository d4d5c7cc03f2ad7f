// What placing a capture block costs (the clock-ratio estimator, the frame budget and the
// scheduler, under the session's lock) beside what the mix timeline's submit of the same
// 480-frame block costs in the same run: placing must cost nothing against mixing.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <mutex>

#include "audio/engine/live/live_audio_media_scheduling.h"
#include "audio/engine/live/live_audio_mix_planes.h"
#include "audio/engine/live/live_audio_timeline_accumulator.h"
#include "sources/framework/live_capture_audio_placement.h"

namespace vorlantic {
namespace {

constexpr std::int64_t kRate = 48000;
constexpr std::int64_t kBlock = 480;
constexpr int kBatch = 64;  // blocks timed together, so that reading the clock does not count

class BenchController : public LiveAudioMediaScheduling {
 public:
  LiveAudioMediaSchedulingValues mediaSchedulingValues(const Uuid&) const override {
    const std::lock_guard guard(lock);
    return {80, 5'000'000, 1'000'000'000, 0};
  }
  mutable std::mutex lock;
};

void BM_PlacementBesideTimelineSubmit(benchmark::State& state) {
  BenchController controller;
  std::mutex presentationLock;
  LiveCaptureAudioPlacement placement;
  placement.estimator.ratio = 1.00004;  // a measured sender: the budget carries fractions
  const Uuid input = Uuid::random();

  LiveAudioTimelineAccumulator timeline(kRate, kBlock, 3840, 56832, 4, 9);
  LiveAudioMixPlaneStorage storage(9, kBlock);
  const LiveAudioMixPlanes planes = storage.planes(kBlock);
  for (std::int64_t p = 0; p < 18; ++p)
    for (std::int64_t i = 0; i < kBlock; ++i)
      planes.plane(static_cast<std::size_t>(p))[i] = 0.1f * std::sin(0.01f * static_cast<float>(i));

  std::array<MediaTimestamp, kBatch> placedTimes{};
  std::int64_t stamp = 1'000'000'000;
  double placingSeconds = 0;
  double submittingSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < kBatch; ++k) {
      auto submit = [&](const LiveCaptureAudioPlacement::Placement& placed) {
        placedTimes[static_cast<std::size_t>(k)] = *placed.presentationTime;
      };
      placeLiveCaptureAudio(presentationLock, placement, &controller,
                            {input, kBlock, kRate, MediaTimestamp(stamp)}, submit, "Camera 1");
      stamp += 10'000'000;
    }
    auto middle = std::chrono::steady_clock::now();
    for (const MediaTimestamp time : placedTimes)
      benchmark::DoNotOptimize(timeline.submit(planes, time));
    auto end = std::chrono::steady_clock::now();
    placingSeconds += std::chrono::duration<double>(middle - start).count();
    submittingSeconds += std::chrono::duration<double>(end - middle).count();
    // Render what is due so that the next blocks find room on the timeline.
    for (bool rendered = true; rendered;) {
      rendered = false;
      timeline.renderReadyPlanes(MediaTimestamp(stamp), std::nullopt,
                                 [&](const LiveAudioMixPlanes&, MediaTimestamp, std::int64_t, bool,
                                     const SoloRender&) { rendered = true; });
    }
  }
  const double blocks = static_cast<double>(state.iterations()) * kBatch;
  state.counters["placement_ns"] = placingSeconds / blocks * 1e9;
  state.counters["submit_ns"] = submittingSeconds / blocks * 1e9;
  state.counters["ratio"] = submittingSeconds > 0 ? placingSeconds / submittingSeconds : 0;
}
BENCHMARK(BM_PlacementBesideTimelineSubmit)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlantic
