// The live audio worker run whole, in real time, with fake devices pulled by a clock
// thread: 32 sources through the worker's own render timer, and live swaps of the
// effect configuration. Each run's length is VORLANTIC_MACRO_SECONDS (60 by default).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "audio/builtin/vorlantic_built_in_audio_effects.h"
#include "audio/devices/audio_device.h"
#include "audio/devices/audio_device_output.h"
#include "audio/devices/fake_audio_system.h"
#include "audio/engine/live/live_audio_lane_job.h"
#include "audio/engine/live/live_audio_solo_output.h"
#include "audio/engine/live/live_audio_source_lanes.h"
#include "audio/engine/live/live_audio_source_processor.h"
#include "audio/engine/live/live_audio_timeline_accumulator.h"
#include "audio/engine/live/live_audio_worker.h"
#include "audio/engine/live/live_audio_workload_monitor.h"
#include "audio/engine/program_audio_tap.h"
#include "audio/engine/vst3/live_audio_vst3_processing_path.h"
#include "audio/program_audio_queue.h"
#include "model/show/show.h"
#include "platform/host_clock.h"
#include "platform/media_host_clock.h"
#include "platform/serial_queue.h"

#ifndef VORLANTIC_VST3_BENCH_PLUGINS
#define VORLANTIC_VST3_BENCH_PLUGINS "vst3-test-plugins"
#endif

namespace vorlantic::live_audio_worker_bench {
namespace {

constexpr std::int64_t kRate = 48000;

std::chrono::seconds macroDuration() {
  const char* text = std::getenv("VORLANTIC_MACRO_SECONDS");
  return std::chrono::seconds(text != nullptr ? std::max(11, std::atoi(text)) : 60);
}

audio::VorlanticBuiltInEffectsParameters fullEffects() {
  using audio::VorlanticEQBandType;
  auto record = audio::VorlanticBuiltInEffectsNeutralParameters();
  record.eq.isOn = true;
  record.eq.bands[0] = {true, VorlanticEQBandType::highPass, 80, 0, 0.707, 24};
  record.eq.bands[1] = {true, VorlanticEQBandType::lowShelf, 200, 3, 0.707, 24};
  record.eq.bands[2] = {true, VorlanticEQBandType::bell, 1000, -4, 1.5, 24};
  record.eq.bands[3] = {true, VorlanticEQBandType::highShelf, 5000, 2, 0.707, 24};
  record.eq.bands[4] = {true, VorlanticEQBandType::lowPass, 18000, 0, 0.707, 24};
  record.compressor = {true, -24, 4, 5, 100, 6};
  record.limiter = {true, 6, -1, 50};
  return record;
}

std::vector<float> noise(std::size_t count, std::uint32_t seed) {
  std::vector<float> samples(count);
  for (float& sample : samples) {
    seed = seed * 1664525u + 1013904223u;
    sample = (static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f) * 0.5f;
  }
  return samples;
}

struct Source {
  Uuid id = Uuid::random();
  std::int64_t rate = kRate;
  PlanarFloat32AudioBlock block;
  std::int64_t nextIndex = 0;
};

// A show of 32 sources (8 at 44.1 kHz) on Master and buses A and B, buses A to D
// returning into Master, one strip soloed, three tap queues and one fake output device
// of four channels (Master, then the solo pair) pulled in real time.
struct Show32 {
  audio::FakeAudioSystem system;
  std::uint64_t deviceSerial = 0;
  std::shared_ptr<audio::AudioDeviceOutput> output;
  SerialQueue release{"fi.quolbaxen.Vorlantic.bench-release"};
  std::shared_ptr<ProgramAudioTap> tap = std::make_shared<ProgramAudioTap>();
  std::vector<std::shared_ptr<ProgramAudioQueue>> tapQueues;
  std::vector<Source> sources;
  Show show;
  std::shared_ptr<LiveAudioWorker> worker;
  std::int64_t blockFrames;
  std::atomic<bool> stop{false};
  std::int64_t startNanoseconds = 0;

  // With `gainsPerChain` Test Gains on every strip and on all nine mixes.
  int gainsPerChain = 0;

  Show32(std::int64_t frames, std::int64_t playoutFrames, bool startsRenderTimer, int gains = 0)
      : blockFrames(frames), gainsPerChain(gains) {
    deviceSerial = system.addDevice({.uid = "main", .name = "Main", .outputChannelCount = 4});
    const auto device = audio::AudioDevice::outputDeviceWithUID(system, "main");
    output = std::make_shared<audio::AudioDeviceOutput>(system, device, kRate,
                                                        static_cast<std::uint64_t>(playoutFrames),
                                                        1, std::vector<std::int64_t>{}, false);
    output->setSoloFirstChannel(3);
    for (AudioMix mix : {AudioMix::master, AudioMix::busA, AudioMix::busB}) {
      tapQueues.push_back(std::make_shared<ProgramAudioQueue>(480, 64));
      tap->register_(Uuid::random(), mix, tapQueues.back());
    }
    for (int i = 0; i < 32; ++i) {
      Source source;
      source.rate = i < 8 ? 44100 : kRate;
      auto samples = std::make_shared<std::vector<float>>(
          noise(static_cast<std::size_t>(2 * frames), static_cast<std::uint32_t>(i + 1)));
      source.block.descriptor.sourceID = source.id;
      source.block.descriptor.streamKind = MediaStreamKind::audio;
      source.block.sampleRate = source.rate;
      source.block.channelCount = 2;
      source.block.sampleCount = frames;
      source.block.channelStrideBytes = static_cast<std::size_t>(frames) * sizeof(float);
      source.block.data = samples->data();
      source.block.storage = samples;
      sources.push_back(std::move(source));
      ShowInput input;
      input.id = sources.back().id;
      input.audio.followsProgram = false;
      input.audio.mixAssignments[AudioMix::busA] = true;
      input.audio.mixAssignments[AudioMix::busB] = true;
      input.audio.isSoloed = i == 0;
      input.audio.effectChain = gainChain();
      show.inputs.push_back(input);
    }
    for (AudioMixEffectChain& chain : show.audio.mixEffectChains) chain.effectChain = gainChain();
    LiveAudioWorker::Options options;
    options.releaseQueue = &release;
    options.startsRenderTimer = startsRenderTimer;
    worker =
        LiveAudioWorker::create(output, kRate, AudioResamplingQuality::balancedLive, playoutFrames,
                                nullptr, nullptr, tap, nullptr, nullptr, configuration(), options);
    LiveAudioControlState state = LiveAudioControlState::initial();
    for (const ShowInput& input : show.inputs) state.inputs[input.id] = input.audio;
    for (AudioMix bus : {AudioMix::busA, AudioMix::busB, AudioMix::busC, AudioMix::busD})
      state.auxBusReturnsToMaster[bus] = true;
    worker->update(state);
    worker->setSolo(true, nullptr, 1, nullptr, nullptr);
    worker->sync([] {});
    output->start();
  }
  ~Show32() {
    worker->shutdown(std::chrono::milliseconds(50), nullptr);
    worker->sync([] {});
    worker.reset();
    release.sync([] {});
  }

  VST3EffectChain gainChain() const {
    VST3EffectChain chain;
    for (int g = 0; g < gainsPerChain; ++g) {
      VST3EffectSlot slot;
      slot.id = Uuid::random();
      slot.plugin.moduleIdentifier = "fi.quolbaxen.vorlantic.test.gain";
      slot.plugin.classIdentifier = "56545354000000000000000000000001";
      chain.effects.push_back(slot);
    }
    return chain;
  }

  std::shared_ptr<LiveAudioVST3RuntimeConfiguration> configuration() const {
    if (gainsPerChain == 0)
      return LiveAudioVST3RuntimeConfiguration::prepare(
          show, VST3CatalogSnapshot::empty(), {AudioMix::master, AudioMix::busA, AudioMix::busB},
          LiveAudioVST3RuntimeLimits{});
    const VST3CatalogSnapshot catalog{
        {{{"fi.quolbaxen.vorlantic.test.gain", "56545354000000000000000000000001"},
          std::string(VORLANTIC_VST3_BENCH_PLUGINS) + "/VorlanticTestGain.vst3",
          "Test Gain",
          "Vorlantic Tests",
          "1.0.0"}},
        {}};
    return LiveAudioVST3RuntimeConfiguration::prepare(
        show, catalog, std::set<AudioMix>(allAudioMixes.begin(), allAudioMixes.end()),
        LiveAudioVST3RuntimeLimits{});
  }

  void setEffects(bool on) {
    const auto parameters = on ? fullEffects() : audio::VorlanticBuiltInEffectsNeutralParameters();
    for (const Source& source : sources)
      worker->setBuiltInEffects(parameters, VST3EffectChainTarget::source(source.id),
                                [](auto...) {});
    for (AudioMix mix : {AudioMix::master, AudioMix::busA, AudioMix::busB})
      worker->setBuiltInEffects(parameters, VST3EffectChainTarget::mix(mix), [](auto...) {});
    worker->sync([] {});
  }

  // Sources send each block 30 ms ahead of its time; the device pulls a 512-frame
  // quantum every 10.67 ms; the tap queues are read as a recorder would.
  void run(std::chrono::nanoseconds duration) {
    startNanoseconds = MediaHostClock::currentTimestamp().nanoseconds() + 60'000'000;
    std::thread device([&] {
      auto next = std::chrono::steady_clock::now();
      std::vector<float> left(480), right(480);
      while (!stop) {
        next += std::chrono::nanoseconds(512LL * 1'000'000'000 / kRate);
        std::this_thread::sleep_until(next);
        system.runCycles(deviceSerial, 1);
        for (auto& queue : tapQueues)
          while (queue->dequeue(left, right)) {
          }
      }
    });
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      const std::int64_t now = MediaHostClock::currentTimestamp().nanoseconds();
      std::int64_t soonest = std::numeric_limits<std::int64_t>::max();
      for (Source& source : sources) {
        for (;;) {
          const std::int64_t at =
              startNanoseconds + source.nextIndex * blockFrames * 1'000'000'000 / source.rate;
          if (at - 30'000'000 > now) {
            soonest = std::min(soonest, at - 30'000'000);
            break;
          }
          worker->submit(source.block, MediaTimestamp(at), std::nullopt);
          ++source.nextIndex;
        }
      }
      std::this_thread::sleep_for(std::chrono::nanoseconds(
          std::max<std::int64_t>(0, soonest - MediaHostClock::currentTimestamp().nanoseconds())));
    }
    stop = true;
    device.join();
  }

  LiveAudioTimelineStatistics statistics() {
    LiveAudioTimelineStatistics result;
    worker->timelineStatistics([&](auto answer) { result = answer.value_or(result); });
    worker->sync([] {});
    return result;
  }
};

// The calling thread's processor time. The floors below run on a normal-priority thread,
// which other programs preempt, while the worker's real-time threads are not: wall time
// would count the preemptions as the floor's work.
double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The built-in processors alone on the same blocks: 32 strips and three mixes per 10 ms.
double builtInProcessorsCores(std::int64_t frames, std::chrono::nanoseconds window) {
  std::vector<std::unique_ptr<audio::VorlanticBuiltInAudioEffects>> effects;
  for (int i = 0; i < 35; ++i) {
    effects.push_back(
        std::make_unique<audio::VorlanticBuiltInAudioEffects>(static_cast<double>(kRate)));
    effects.back()->publishParameters(fullEffects());
  }
  std::vector<float> left = noise(static_cast<std::size_t>(frames), 7);
  std::vector<float> right = noise(static_cast<std::size_t>(frames), 8);
  const std::int64_t blocks = window.count() * kRate / frames / 1'000'000'000;
  const double start = threadSeconds();
  for (std::int64_t b = 0; b < blocks; ++b)
    for (auto& effect : effects) {
      effect->process(left.data(), right.data(), static_cast<std::size_t>(frames));
      benchmark::DoNotOptimize(left.data());
    }
  return (threadSeconds() - start) / std::chrono::duration<double>(window).count();
}

// The same strips without the worker: each source's blocks loaded, processed and placed
// on a timeline in one thread, one source after another, for the same window.
double stripsAloneCores(std::int64_t frames, bool effects, std::chrono::nanoseconds window) {
  LiveAudioTimelineAccumulator timeline(kRate, 480, 4800, 1 << 18, 4, 9);
  InputAudioSettings settings = InputAudioSettings::default_();
  settings.mixAssignments[AudioMix::busA] = true;
  settings.mixAssignments[AudioMix::busB] = true;
  struct Strip {
    std::shared_ptr<LiveAudioVST3ProcessingPath> path;
    std::unique_ptr<LiveAudioSourceProcessor> processor;
    std::int64_t rate;
  };
  std::vector<Strip> strips;
  for (int i = 0; i < 32; ++i) {
    Strip strip;
    strip.rate = i < 8 ? 44100 : kRate;
    strip.path = LiveAudioVST3ProcessingPath::builtInOnly(kRate);
    if (effects) strip.path->publishBuiltInEffects(fullEffects());
    strip.processor = std::make_unique<LiveAudioSourceProcessor>(
        strip.rate, 2, kRate, AudioResamplingQuality::balancedLive, strip.path, 100);
    strips.push_back(std::move(strip));
  }
  const std::vector<float> left = noise(static_cast<std::size_t>(frames), 7);
  const std::vector<float> right = noise(static_cast<std::size_t>(frames), 8);
  auto activity = [](std::span<const float>, std::span<const float>,
                     const audio::SourceMeterPoint&) {};
  const std::int64_t seconds = std::max<std::int64_t>(1, window.count() / 1'000'000'000);
  const double start = threadSeconds();
  for (std::int64_t second = 0; second < seconds; ++second) {
    for (Strip& strip : strips) {
      const std::int64_t blocks = strip.rate / frames;
      for (std::int64_t b = 0; b < blocks; ++b) {
        const MediaTimestamp at(1'000'000'000 +
                                (second * blocks + b) * frames * 1'000'000'000 / strip.rate);
        auto output = [&](const LiveAudioMixPlanes& planes, std::uint32_t mask) {
          benchmark::DoNotOptimize(timeline.submit(planes, at, mask));
        };
        strip.processor->loadStereo(left.data(), right.data(), frames);
        strip.processor->processNormalized(frames, settings, 1, std::nullopt, activity,
                                           std::nullopt, output);
      }
    }
  }
  return (threadSeconds() - start) / static_cast<double>(seconds);
}

void BM_WorkerThirtyTwoSources(benchmark::State& state) {
  const std::int64_t frames = state.range(0);
  const bool effects = state.range(1) != 0;
  for (auto _ : state) {
    Show32 show(frames, 2400, true);
    show.setEffects(effects);
    show.worker->workloadMonitor().reportIfDue(hostClockNanoseconds());
    show.run(macroDuration());
    const auto report = show.worker->workloadMonitor().reportIfDue(hostClockNanoseconds());
    const auto statistics = show.statistics();
    const auto queue = show.output->queueStatistics();
    if (report) {
      state.counters["coresOfWork"] = report->coresOfWork();
      const auto window = static_cast<double>(report->windowNanoseconds);
      state.counters["renderCores"] = static_cast<double>(report->renderTotalNanoseconds) / window;
      state.counters["mixEffectCores"] =
          static_cast<double>(report->mixEffectTotalNanoseconds) / window;
      double blocks = 0;
      for (const auto& source : report->sources) blocks += static_cast<double>(source.blockCount);
      state.counters["sourceCores"] = report->coresOfWork() - state.counters["renderCores"].value;
      state.counters["blockMean_us"] =
          blocks > 0 ? state.counters["sourceCores"].value * window / blocks / 1000 : 0;
      state.counters["renderMean_us"] = report->renderCount > 0
                                            ? static_cast<double>(report->renderTotalNanoseconds) /
                                                  static_cast<double>(report->renderCount) / 1000
                                            : 0;
      state.counters["renderP95_us"] = static_cast<double>(report->renderP95Nanoseconds) / 1000;
      state.counters["renderP95_share"] = static_cast<double>(report->renderP95Nanoseconds) / 5e6;
      state.counters["renderMax_us"] = static_cast<double>(report->renderMaximumNanoseconds) / 1000;
      const double strips =
          stripsAloneCores(frames, effects, std::chrono::nanoseconds(report->windowNanoseconds));
      state.counters["stripsAloneCores"] = strips;
      state.counters["overStripsAlone"] = report->coresOfWork() / strips;
      if (effects) {
        const double alone =
            builtInProcessorsCores(frames, std::chrono::nanoseconds(report->windowNanoseconds));
        state.counters["builtInAloneCores"] = alone;
        state.counters["ratio"] = report->coresOfWork() / alone;
      }
    }
    state.counters["late"] = static_cast<double>(statistics.lateFrameCount);
    state.counters["early"] = static_cast<double>(statistics.rejectedFutureFrameCount);
    state.counters["skipped"] = static_cast<double>(statistics.skippedRenderFrameCount);
    state.counters["trimmed"] = static_cast<double>(statistics.trimmedFrameCount);
    state.counters["underflows"] = static_cast<double>(queue.underflowCount);
  }
}
BENCHMARK(BM_WorkerThirtyTwoSources)
    ->Args({480, 0})
    ->Args({128, 0})
    ->Args({1024, 0})
    ->Args({480, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// 32 strips and all nine mixes with N Test Gains on every chain, in the worker on the
// fake device; N = 0 is the same show with empty chains. The target: the chains cost at
// most 10 % of the 10 ms quantum on one core (coresOfWork with 4, less that with 0).
void BM_WorkerVST3Chains(benchmark::State& state) {
  const int gains = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Show32 show(480, 2400, true, gains);
    show.worker->workloadMonitor().reportIfDue(hostClockNanoseconds());
    show.run(macroDuration());
    const auto report = show.worker->workloadMonitor().reportIfDue(hostClockNanoseconds());
    if (report) {
      state.counters["coresOfWork"] = report->coresOfWork();
      state.counters["mixEffectCores"] = static_cast<double>(report->mixEffectTotalNanoseconds) /
                                         static_cast<double>(report->windowNanoseconds);
    }
    const auto statistics = show.statistics();
    state.counters["late"] = static_cast<double>(statistics.lateFrameCount);
    state.counters["underflows"] =
        static_cast<double>(show.output->queueStatistics().underflowCount);
  }
}
BENCHMARK(BM_WorkerVST3Chains)
    ->Arg(0)
    ->Arg(4)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A live swap at a 50 ms playout: how long the render pass that swaps blocks the worker
// queue, as a share of the playout, with idle lanes (arg 0) and with one lane held busy
// for 80 ms, past the 50 ms quiesce (arg 1); and the device underflows that follow.
void BM_WorkerSwapAtFiftyMillisecondPlayout(benchmark::State& state) {
  const bool busyLane = state.range(0) != 0;
  double longestPass = 0;
  std::uint64_t underflows = 0;
  for (auto _ : state) {
    Show32 show(480, 2400, true);
    std::thread feeding([&] { show.run(std::chrono::seconds(3)); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::uint64_t underflowsBefore = show.output->queueStatistics().underflowCount;
    std::atomic<bool> release{false};
    if (busyLane) {
      show.worker->sync([&] {
        show.worker->lanes()
            .lane(show.sources.front().id)
            .async(LiveAudioLaneJob::make([&release]() noexcept {
              const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(80);
              while (!release && std::chrono::steady_clock::now() < until) {
              }
            }));
      });
    }
    show.worker->workloadMonitor().reportIfDue(hostClockNanoseconds());
    std::atomic<bool> swapped{false};
    show.worker->replaceVST3Configuration(show.configuration(),
                                          [&](bool done, auto, auto) { swapped = done; });
    while (!swapped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    release = true;
    feeding.join();
    // The longest pass since the request: the one that waited for the lanes and swapped.
    const auto report =
        show.worker->workloadMonitor().reportIfDue(hostClockNanoseconds() + 20'000'000'000);
    if (report)
      longestPass = std::max(longestPass, static_cast<double>(report->renderMaximumNanoseconds));
    underflows += show.output->queueStatistics().underflowCount - underflowsBefore;
  }
  state.counters["blocked_ms"] = longestPass / 1e6;
  state.counters["blocked_share_of_playout"] = longestPass / 50e6;
  state.counters["underflows"] = static_cast<double>(underflows);
}
BENCHMARK(BM_WorkerSwapAtFiftyMillisecondPlayout)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlantic::live_audio_worker_bench
