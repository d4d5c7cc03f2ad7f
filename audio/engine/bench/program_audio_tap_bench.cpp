// The program audio tap at the engine's sizes: one 10 ms stereo block at 48 kHz
// (480 frames) through a queue beside plain copies of the same samples, and the tap's
// whole work of one quantum: nine mixes, seven registered queues.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/engine/program_audio_tap.h"
#include "audio/program_audio_queue.h"

namespace vorlantic {
namespace {

constexpr int quantumFrames = 480;

std::vector<float> ramp(float first) {
  std::vector<float> samples(quantumFrames);
  for (int i = 0; i < quantumFrames; ++i) samples[i] = first + static_cast<float>(i) * 1e-4f;
  return samples;
}

void QueueEnqueueAndDequeueOneBlock(benchmark::State& state) {
  ProgramAudioQueue queue(quantumFrames, 64);
  const auto left = ramp(0.1f), right = ramp(-0.1f);
  std::vector<float> outLeft(quantumFrames), outRight(quantumFrames);
  std::int64_t frame = 0;
  for (auto _ : state) {
    queue.enqueue(left, right, frame, false);
    benchmark::DoNotOptimize(queue.dequeue(outLeft, outRight));
    benchmark::ClobberMemory();
    frame += quantumFrames;
  }
}
BENCHMARK(QueueEnqueueAndDequeueOneBlock);

// The same samples into a slot and back out with memcpy, the floor the queue is held to.
void MemcpyOneBlockThereAndBack(benchmark::State& state) {
  const auto left = ramp(0.1f), right = ramp(-0.1f);
  std::vector<float> slot(2 * quantumFrames);
  std::vector<float> outLeft(quantumFrames), outRight(quantumFrames);
  for (auto _ : state) {
    std::memcpy(slot.data(), left.data(), quantumFrames * sizeof(float));
    std::memcpy(slot.data() + quantumFrames, right.data(), quantumFrames * sizeof(float));
    benchmark::ClobberMemory();
    std::memcpy(outLeft.data(), slot.data(), quantumFrames * sizeof(float));
    std::memcpy(outRight.data(), slot.data() + quantumFrames, quantumFrames * sizeof(float));
    benchmark::DoNotOptimize(outLeft.data());
    benchmark::DoNotOptimize(outRight.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(MemcpyOneBlockThereAndBack);

// Taking every mix's queues and writing the quantum into each; the consumers' reads
// run outside the measured time. The counter is the share of the 10 ms quantum.
void TapWorkOfOneQuantum(benchmark::State& state) {
  ProgramAudioTap tap;
  // Master to streaming, recording, replay and the loudness meter; bus A to NDI and
  // SDI; bus B to the meeting microphone.
  const std::array<AudioMix, 7> mixes = {AudioMix::master, AudioMix::master, AudioMix::master,
                                         AudioMix::master, AudioMix::busA,   AudioMix::busA,
                                         AudioMix::busB};
  std::vector<std::shared_ptr<ProgramAudioQueue>> queues;
  for (std::size_t i = 0; i < mixes.size(); ++i) {
    queues.push_back(std::make_shared<ProgramAudioQueue>(quantumFrames, 64));
    Uuid::Bytes bytes{};
    bytes[0] = static_cast<std::uint8_t>(i + 1);
    tap.register_(Uuid(bytes), mixes[i], queues.back());
  }
  std::array<std::vector<float>, 2 * audioMixCount> planes;
  for (std::size_t p = 0; p < planes.size(); ++p) planes[p] = ramp(static_cast<float>(p));
  std::array<ProgramAudioQueueList, audioMixCount> lists;
  std::vector<float> outLeft(quantumFrames), outRight(quantumFrames);
  std::int64_t frame = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (AudioMix mix : allAudioMixes) {
      tap.queues(mix, lists[index(mix)]);
      ProgramAudioTap::write(lists[index(mix)], planes[2 * index(mix)], planes[2 * index(mix) + 1],
                             frame, false);
    }
    const auto end = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    for (auto& queue : queues) queue->dequeue(outLeft, outRight);
    frame += quantumFrames;
  }
  state.counters["quantum_percent"] =
      seconds / static_cast<double>(state.iterations()) / 0.010 * 100.0;
  for (auto& queue : queues)
    if (queue->refusedBlocks() != 0) state.SkipWithError("a queue refused blocks");
}
BENCHMARK(TapWorkOfOneQuantum)->UseManualTime();

}  // namespace
}  // namespace vorlantic
