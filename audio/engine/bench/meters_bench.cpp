#include <benchmark/benchmark.h>

#include <vector>

#include "audio/engine/meters/mix_audio_activity_meter_store.h"
#include "audio/meters/input_audio_activity_meter_store.h"
#include "audio/tests/manual_timing.h"
#include "platform/main_queue.h"

namespace vorlantic::audio {
namespace {

using namespace std::chrono_literals;

// Target: one publication at most 2 % of its 50 ms period.
// One publication of 256 inputs (both meters) and nine mixes that are all falling, with
// the main queue's delivery of the results.
void BM_PublicationPass(benchmark::State& state) {
  testsupport::ManualTiming inputTime, mixTime;
  InputAudioActivityMeterStore inputs(inputTime.timing());
  MixAudioActivityMeterStore mixes(mixTime.timing());
  std::vector<Uuid> ids(256);
  for (auto& id : ids) {
    id = Uuid::random();
    inputs.source(id);
  }
  auto seed = [&] {
    for (const auto& id : ids) {
      inputs.schedule({id, false, 0, {0.9f, 0.9f, 0, 0}});
      inputs.schedule({id, true, 0, {0.9f, 0.9f, 0, 0}});
    }
    for (const AudioMix mix : allAudioMixes) mixes.submit(mix, {0.9f, 0.9f, 0, 0});
    inputTime.tick();
    mixTime.tick();
    MainQueue::shared().runUntilIdle();
  };
  seed();
  std::int64_t passes = 0;
  for (auto _ : state) {
    // 1 ms apart, so the meters fall for thousands of passes before they reach zero.
    inputTime.advance(1ms);
    inputTime.fire();
    mixTime.advance(1ms);
    mixTime.fire();
    MainQueue::shared().runUntilIdle();
    if (++passes % 1000 == 0) {
      state.PauseTiming();
      seed();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_PublicationPass)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlantic::audio
