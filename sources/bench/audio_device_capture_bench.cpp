// One drain tick of the capture adapter with one 1024-frame stereo block waiting: dequeue,
// stamp, copy and enqueue into the input's delay line (target: at most 1 % of the 21.3 ms
// quantum, 213 µs).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "audio/devices/fake_audio_system.h"
#include "audio/engine/live/live_audio_samples.h"
#include "platform/serial_queue.h"
#include "sources/audio_device/audio_device_capture_adapter.h"
#include "sources/framework/source_delay_runtime.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;
using Line = SourceDelayRuntime<DeviceAudioSample>;

void BM_AudioDeviceDrainTick(benchmark::State& state) {
  audio::FakeAudioSystem system;
  const std::uint64_t mic = system.addDevice({.uid = "mic",
                                              .name = "Mic",
                                              .outputChannelCount = 0,
                                              .inputChannelCount = 2,
                                              .quantum = 1024,
                                              .maximumQuantum = 1024});
  const Uuid input = Uuid::random();
  // A delay line as the session makes it; what leaves it goes nowhere.
  Line line(
      SourceDelayBuffer<DeviceAudioSample>(SourceDelayConfiguration::make(
          input, 0, SourceDelayProofConfiguration::default_().makeLimits())),
      "fi.quolbaxen.Vorlantic.operator.core-audio.delay." + input.string(), 5ms, 100,
      [] { return MediaHostClock::currentTimestamp(); }, [] { return MediaDuration(); },
      Line::DurationSource(), MediaDuration(), &SourceDelayMemoryLedger::shared(),
      [](Line::Sample&) {}, [](const SourceDelayBufferStatistics&) {},
      [](const std::optional<std::string>&) {});
  std::uint64_t delivered = 0;
  bool running = false;
  auto queue = std::make_shared<SerialQueue>(AudioDeviceCaptureAdapter::queueLabel(input));
  const auto adapter = AudioDeviceCaptureAdapter::make({
      input,
      {"mic", std::nullopt},
      {},
      [&](const DeviceAudioSample& sample) {
        ++delivered;
        line.enqueue(sample.descriptor, sample,
                     static_cast<std::int64_t>((sample.left.size() + sample.right.size()) * 4));
      },
      [&](const AudioDeviceCaptureStatus& status) {
        if (status.is<AudioDeviceCaptureStatus::Running>()) running = true;
      },
      queue,
      &system,
      // The timer ticks once at the start; the benchmark drives the ticks after that.
      std::chrono::hours(1),
  });
  adapter->start();
  queue->sync([] {});
  queue->sync([] {});
  if (!running) {
    state.SkipWithError("the capture did not start");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    system.runCycles(mic, 1, 1024);
    state.ResumeTiming();
    adapter->drainOnce();
  }
  if (delivered < static_cast<std::uint64_t>(state.iterations()))
    state.SkipWithError("a tick delivered no block");
  adapter->stop();
}
BENCHMARK(BM_AudioDeviceDrainTick)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlantic
