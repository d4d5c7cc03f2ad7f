// The real-time kernels at the sizes the engine runs them: one 10 ms quantum at 48 kHz
// (480 frames) for the mix and the rings, 512 output frames of 18 channels for a device
// output's resampler, beside libsoxr converting the same block.

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/audio_mixer_core.h"
#include "audio/polyphase_resampler.h"
#include "audio/stereo_audio_ring_buffer.h"

namespace vorlantic::audio {
namespace {

constexpr std::size_t quantumFrames = 480;

std::vector<float> noise(std::size_t frames, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> distribution(-0.5f, 0.5f);
  std::vector<float> samples(frames);
  for (float& sample : samples) sample = distribution(generator);
  return samples;
}

// 32 stereo sources into the nine mixes (Master and buses A to H): clearing the mixes,
// then each source ramped and routed to every mix.
void MixThirtyTwoSourcesIntoNineMixes(benchmark::State& state) {
  constexpr std::size_t sourceCount = 32;
  constexpr std::size_t mixCount = 9;
  std::vector<std::vector<float>> sources;
  for (std::size_t s = 0; s < 2 * sourceCount; ++s) {
    sources.push_back(noise(quantumFrames, static_cast<unsigned>(s)));
  }
  std::vector<std::vector<float>> mixPlanes(2 * mixCount, std::vector<float>(quantumFrames));
  std::vector<StereoMixBuffer> mixes;
  for (std::size_t m = 0; m < mixCount; ++m) {
    mixes.push_back({mixPlanes[2 * m].data(), mixPlanes[2 * m + 1].data()});
  }
  const std::uint32_t routeMask = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    for (const StereoMixBuffer& mix : mixes) AudioMixerCore::clear(mix, quantumFrames);
    for (std::size_t s = 0; s < sourceCount; ++s) {
      const SourceMixParameters parameters{0.8f, 1.0f, 0.9f, 1.0f, routeMask};
      AudioMixerCore::mix({sources[2 * s].data(), sources[2 * s + 1].data()}, quantumFrames,
                          parameters, mixes.data(), mixCount);
    }
    benchmark::DoNotOptimize(mixPlanes.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(routeMask == 0x1ff ? "every source into all nine mixes"
                                    : "every source into Master and one bus");
}
BENCHMARK(MixThirtyTwoSourcesIntoNineMixes)->Arg(0x1ff)->Arg(0x003);

constexpr std::size_t resamplerChannels = 18;
constexpr std::size_t resamplerOutputFrames = 512;
constexpr double driftRatio = 1.0005;

// One render of a device output: the input the resampler asks for, rendered straight into
// it, then 512 output frames of 18 channels at a drifting ratio.
void PolyphaseResamplerEighteenChannels(benchmark::State& state) {
  PolyphaseResampler resampler(resamplerChannels, 4096, 0.001);
  const std::vector<float> source = noise(4096, 7);
  std::vector<std::vector<float>> outputs(resamplerChannels,
                                          std::vector<float>(resamplerOutputFrames));
  std::vector<float*> outputPointers;
  for (auto& output : outputs) outputPointers.push_back(output.data());
  float* targets[resamplerChannels];
  for (auto _ : state) {
    const std::size_t needed = resampler.inputFramesNeeded(resamplerOutputFrames, driftRatio);
    resampler.inputTargets(targets, nullptr, needed);
    for (float* target : targets) std::memcpy(target, source.data(), needed * sizeof(float));
    resampler.commitInput(needed);
    resampler.produce(outputPointers.data(), resamplerOutputFrames, driftRatio);
    benchmark::DoNotOptimize(outputs.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(PolyphaseResamplerEighteenChannels);

// libsoxr converting the same block: 18 split float channels at the same ratio, 512
// output frames per call, at the recipes the sample-rate converter uses.
void SoxrEighteenChannels(benchmark::State& state) {
  static constexpr unsigned long recipes[] = {SOXR_QQ, SOXR_LQ | SOXR_MINIMUM_PHASE,
                                              SOXR_MQ | SOXR_MINIMUM_PHASE};
  static constexpr const char* names[] = {"cubic (efficient)", "low, minimum phase (balancedLive)",
                                          "medium, minimum phase (highQuality)"};
  const auto recipe = static_cast<std::size_t>(state.range(0));
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
  const soxr_quality_spec_t quality = soxr_quality_spec(recipes[recipe], 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t soxr = soxr_create(48000.0 * driftRatio, 48000.0, resamplerChannels, &error, &io, &quality,
                            &runtime);
  if (error != nullptr) {
    state.SkipWithError(error);
    return;
  }
  const std::vector<float> source = noise(4096, 7);
  std::vector<std::vector<float>> outputs(resamplerChannels,
                                          std::vector<float>(2 * resamplerOutputFrames));
  const void* input[resamplerChannels];
  void* output[resamplerChannels];
  for (std::size_t c = 0; c < resamplerChannels; ++c) {
    input[c] = source.data();
    output[c] = outputs[c].data();
  }
  // The input of 512 output frames at this ratio, spread over calls so the average is exact.
  std::uint64_t call = 0;
  const auto inputBefore = [](std::uint64_t calls) {
    return static_cast<std::size_t>(std::floor(static_cast<double>(calls) * 512.0 * driftRatio));
  };
  for (auto _ : state) {
    const std::size_t frames = inputBefore(call + 1) - inputBefore(call);
    ++call;
    std::size_t consumed = 0, produced = 0;
    soxr_process(soxr, input, frames, &consumed, output, 2 * resamplerOutputFrames, &produced);
    benchmark::DoNotOptimize(produced);
    benchmark::ClobberMemory();
  }
  state.SetLabel(names[recipe]);
  soxr_delete(soxr);
}
BENCHMARK(SoxrEighteenChannels)->Arg(0)->Arg(1)->Arg(2);

// One quantum of Master, bus A and bus B into a device ring and out again.
void RingBufferQuantumWriteAndRead(benchmark::State& state) {
  StereoAudioRingBuffer ring(4800, 960, 3);
  std::vector<std::vector<float>> planes;
  for (unsigned p = 0; p < 6; ++p) planes.push_back(noise(quantumFrames, p));
  std::vector<std::vector<float>> outputs(6, std::vector<float>(quantumFrames));
  // Prime the ring with two quanta so that every read plays.
  for (int quantum = 0; quantum < 2; ++quantum) {
    ring.enqueueMixes(planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data(),
                      planes[4].data(), planes[5].data(), quantumFrames);
  }
  for (auto _ : state) {
    ring.enqueueMixes(planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data(),
                      planes[4].data(), planes[5].data(), quantumFrames);
    ring.renderMixes(outputs[0].data(), outputs[1].data(), outputs[2].data(), outputs[3].data(),
                     outputs[4].data(), outputs[5].data(), quantumFrames);
    benchmark::DoNotOptimize(outputs.data());
    benchmark::ClobberMemory();
  }
  if (ring.statistics().overflowCount != 0 || ring.statistics().underflowCount != 0) {
    state.SkipWithError("the ring did not keep up");
  }
}
BENCHMARK(RingBufferQuantumWriteAndRead);

}  // namespace
}  // namespace vorlantic::audio
