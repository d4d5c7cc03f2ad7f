// The VST3 host against the test bundles: a block through the processor beside the
// plug-in's own process on ready data (target: at most 1.3 times), a show's worth of
// chains per 10 ms quantum on one core (target: at most 10 % of the quantum), and the
// capture of 50 plug-in states of 1 MB (the worker waits for it: target at most 25 % of
// the 80 ms grace, 20 ms).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/engine/vst3/host/vst3_host_process_data.h"
#include "audio/engine/vst3/host/vst3_module.h"
#include "audio/engine/vst3/host/vst3_plug_provider.h"
#include "audio/engine/vst3/vorlantic_vst3_processor.h"
#include "audio/engine/vst3/vst3_effect_chain_processor.h"

#ifndef VORLANTIC_VST3_BENCH_PLUGINS
#define VORLANTIC_VST3_BENCH_PLUGINS "vst3-test-plugins"
#endif

namespace vorlantic::vst3_host_bench {
namespace {

using namespace vst3;

std::string bundle(const char* name) {
  return std::string(VORLANTIC_VST3_BENCH_PLUGINS) + "/" + name + ".vst3";
}
std::string classID(int number) {
  char text[33];
  std::snprintf(text, sizeof text, "565453540000000000000000000000%02X", number);
  return text;
}

void BM_ProcessorBlock(benchmark::State& state) {
  auto gain = VorlanticVST3Processor::create(bundle("VorlanticTestGain"), classID(1), 48000, 512,
                                             std::nullopt, std::nullopt);
  std::vector<float> left(512, 0.25f), right(512, 0.25f);
  std::int64_t time = 0;
  for (auto _ : state) {
    gain->processLeft(left.data(), right.data(), 512, time);
    time += 512;
    benchmark::DoNotOptimize(left.data());
  }
}
BENCHMARK(BM_ProcessorBlock);

// The plug-in's own process on process data prepared once, as a bare host would call it.
void BM_PluginOwnProcess(benchmark::State& state) {
  std::string error;
  auto module = VST3Module::load(bundle("VorlanticTestGain"), error);
  VST3PlugProvider provider(module, InterfaceID::of(0x56545354, 0, 0, 1), nullptr);
  provider.initialize();
  auto processor = VST3Ptr<IAudioProcessor>::query(provider.component().get());
  ProcessSetup setup{kRealtime, kSample32, 512, 48000};
  processor->setupProcessing(setup);
  VST3HostProcessData data;
  data.prepare(*provider.component(), 0, kSample32);
  provider.component()->setActive(1);
  processor->setProcessing(1);
  std::vector<float> inLeft(512, 0.25f), inRight(512, 0.25f), outLeft(512), outRight(512);
  data.data.inputs[0].channelBuffers32[0] = inLeft.data();
  data.data.inputs[0].channelBuffers32[1] = inRight.data();
  data.data.outputs[0].channelBuffers32[0] = outLeft.data();
  data.data.outputs[0].channelBuffers32[1] = outRight.data();
  data.data.numSamples = 512;
  for (auto _ : state) {
    processor->process(data.data);
    benchmark::DoNotOptimize(outLeft.data());
  }
  processor->setProcessing(0);
  provider.component()->setActive(0);
}
BENCHMARK(BM_PluginOwnProcess);

// 32 strips and 9 mixes of 4 Test Gains each, one 10 ms quantum (480 frames) each
// iteration, on this one thread; the empty chains beside as arg 0.
void BM_ShowChainsPerQuantum(benchmark::State& state) {
  const int perChain = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<VST3EffectChainProcessor>> chains;
  for (int c = 0; c < 32 + 9; ++c) {
    std::vector<VST3EffectChainProcessor::PreparedEffect> effects;
    for (int e = 0; e < perChain; ++e)
      effects.push_back({Uuid::random(),
                         VorlanticVST3Processor::create(bundle("VorlanticTestGain"), classID(1),
                                                        48000, 512, std::nullopt, std::nullopt),
                         false});
    chains.push_back(std::make_unique<VST3EffectChainProcessor>(effects, 512));
  }
  std::vector<float> left(480, 0.1f), right(480, 0.1f);
  std::int64_t time = 0;
  for (auto _ : state) {
    for (auto& chain : chains) chain->process(left.data(), right.data(), 480, time);
    time += 480;
    benchmark::DoNotOptimize(left.data());
  }
}
BENCHMARK(BM_ShowChainsPerQuantum)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_Capture50StatesOf1MB(benchmark::State& state) {
  std::vector<VST3EffectChainProcessor::PreparedEffect> effects;
  for (int e = 0; e < 50; ++e) {
    Data megabyte(1 << 20, static_cast<std::uint8_t>('A' + e % 26));
    effects.push_back({Uuid::random(),
                       VorlanticVST3Processor::create(bundle("VorlanticTestState"), classID(9),
                                                      48000, 512, megabyte, std::nullopt),
                       false});
  }
  VST3EffectChainProcessor chain(effects, 512);
  // Arg 1: the room readied off the worker first, as the output controller does; only the
  // capture holds the worker up, and only it is timed. Arg 0: the capture grows its own.
  const bool reserved = state.range(0) == 1;
  for (auto _ : state) {
    if (reserved) {
      state.PauseTiming();
      chain.reserveStateCapture();
      state.ResumeTiming();
    }
    VST3EffectChainStateCapture capture = chain.captureStateSnapshot();
    benchmark::DoNotOptimize(capture.states.size());
    state.PauseTiming();
    capture = {};  // freeing the states is the main thread's, after the capture
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Capture50StatesOf1MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlantic::vst3_host_bench
