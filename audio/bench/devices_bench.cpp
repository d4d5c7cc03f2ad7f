// The device callbacks' cost per 512-frame quantum at 48 kHz, as a share of the
// quantum's duration: the "share" counter, printed with SI prefixes (3.1m is 0.31 %).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/devices/audio_device.h"
#include "audio/devices/audio_device_input.h"
#include "audio/devices/audio_device_output.h"
#include "audio/devices/audio_system.h"
#include "audio/tests/devices_test_support.h"

namespace vorlantic::audio {
namespace {

constexpr std::uint32_t quantum = 512;
constexpr double rate = 48000;
constexpr double quantumSeconds = quantum / rate;

// Hands the unit's callback to the benchmark, which calls it directly.
class CallbackSystem final : public AudioSystem {
 public:
  std::shared_ptr<AudioStreamCallback> callback;

  std::vector<AudioNodeDescription> nodes() override { return {}; }
  std::optional<std::uint64_t> defaultOutputSerial() override { return std::nullopt; }
  std::optional<std::uint64_t> defaultInputSerial() override { return std::nullopt; }
  std::unique_ptr<AudioStream> openStream(const AudioStreamParameters&,
                                          std::shared_ptr<AudioStreamCallback> c) override {
    callback = std::move(c);
    struct Stream final : AudioStream {
      void start() override {}
      void stop() noexcept override {}
      std::uint64_t boundSerial() const override { return 1; }
      double delaySeconds() const override { return 0; }
    };
    return std::make_unique<Stream>();
  }
};

AudioDevice device(std::uint32_t outputs, std::uint32_t inputs) {
  AudioDevice d;
  d.deviceID = 1;
  d.deviceUID = "bench";
  d.name = "Bench";
  d.outputChannelCount = outputs;
  d.inputChannelCount = inputs;
  d.nominalSampleRate = rate;
  d.hardwareBufferFrameCount = quantum;
  d.minimumHardwareBufferFrameCount = 32;
  d.maximumHardwareBufferFrameCount = 4096;
  return d;
}

struct Planes {
  Planes(std::size_t count, std::size_t frames) : storage(count, std::vector<float>(frames)) {
    for (std::size_t p = 0; p < count; ++p) {
      for (std::size_t i = 0; i < frames; ++i)
        storage[p][i] = 0.25f * std::sin(0.01f * static_cast<float>(i + 37 * p));
      pointers.push_back(storage[p].data());
      constPointers.push_back(storage[p].data());
    }
  }
  std::vector<std::vector<float>> storage;
  std::vector<float*> pointers;
  std::vector<const float*> constPointers;
};

benchmark::Counter shareOfQuantum(const benchmark::State& state) {
  return benchmark::Counter(static_cast<double>(state.iterations()) * quantumSeconds,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Master on 1–2, bus A on 3–4, bus B on 5–6 and the solo pair on 7–8 of one device;
// the worker's enqueue of the same quantum is included.
void BM_OutputProcessMasterTwoBusesAndSolo(benchmark::State& state) {
  CallbackSystem system;
  devices_test::ManualQueue queue;
  AudioDeviceOutput output(system, device(8, 0), 48000, 2400, 1, std::vector<std::int64_t>{3, 5},
                           false, &queue);
  output.setSoloFirstChannel(7);
  output.start();
  Planes mixes(6, 2400);
  Planes solo(2, 2400);
  Planes deviceBuffers(8, quantum);
  output.enqueueMixPlanes(mixes.constPointers.data(), 6, 2400);
  output.enqueueSolo(solo.constPointers[0], solo.constPointers[1], 2400);
  for (auto _ : state) {
    output.enqueueMixPlanes(mixes.constPointers.data(), 6, quantum);
    output.enqueueSolo(solo.constPointers[0], solo.constPointers[1], quantum);
    system.callback->process(deviceBuffers.pointers.data(), 8, quantum, 0);
    benchmark::DoNotOptimize(deviceBuffers.storage[0][100]);
  }
  state.counters["share"] = shareOfQuantum(state);
  if (output.queueStatistics().underflowCount != 0) state.SkipWithError("underflow");
}
BENCHMARK(BM_OutputProcessMasterTwoBusesAndSolo);

// The same eight planes copied once: the floor of any callback.
void BM_OutputPlanesMemcpy(benchmark::State& state) {
  Planes source(8, quantum);
  Planes destination(8, quantum);
  for (auto _ : state) {
    for (std::size_t p = 0; p < 8; ++p)
      std::memcpy(destination.pointers[p], source.pointers[p], quantum * sizeof(float));
    benchmark::ClobberMemory();
  }
  state.counters["share"] = shareOfQuantum(state);
}
BENCHMARK(BM_OutputPlanesMemcpy);

// Two of eight channels kept per quantum, with the capture source's dequeue.
void BM_CaptureProcessTwoOfEight(benchmark::State& state) {
  CallbackSystem system;
  devices_test::ManualQueue queue;
  AudioDeviceInput input(system, device(0, 8), 48000, 3, false, &queue);
  input.start();
  Planes captured(8, quantum);
  std::vector<float> left(quantum), right(quantum);
  std::uint64_t frames = 0, hostTime = 0;
  for (auto _ : state) {
    system.callback->process(captured.pointers.data(), 8, quantum, 1);
    input.dequeue(left.data(), right.data(), quantum, frames, hostTime);
    benchmark::DoNotOptimize(left[10]);
  }
  state.counters["share"] = shareOfQuantum(state);
}
BENCHMARK(BM_CaptureProcessTwoOfEight);

}  // namespace
}  // namespace vorlantic::audio
