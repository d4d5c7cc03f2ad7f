// The output controller's main-thread work over the fake device layer: re-routing four
// slots, and one tick of the device watch. Each is reported beside the time it must fit:
// a 60 Hz frame for a routing change, the watch's half-second period for a tick.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "audio/devices/fake_audio_system.h"
#include "audio/engine/live/live_audio_output_controller.h"
#include "model/show/show.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"
#include "platform/user_defaults.h"

namespace vorlantic::live_audio_output_controller_bench {
namespace {

using Controller = LiveAudioOutputController;

AudioOutputDeviceSelection device(const std::string& uid) {
  return {AudioOutputDeviceMode::specificDevice, uid};
}

// Master and bus A on an eight-channel interface, buses B, C and D on three more devices.
AudioOutputSettings fourSlots(std::int64_t busAChannel) {
  AudioOutputSettings settings = AudioOutputSettings::default_();
  settings.device = device("interface");
  settings.routes[1].channelPair = StereoChannelPair{busAChannel};
  settings.routes[2].channelPair = StereoChannelPair{1};
  settings.routes[2].device = device("phones");
  settings.routes[3].channelPair = StereoChannelPair{1};
  settings.routes[3].device = device("monitors");
  settings.routes[4].channelPair = StereoChannelPair{1};
  settings.routes[4].device = device("stage");
  return settings;
}

struct Setup {
  audio::FakeAudioSystem system;
  SerialQueue release{"fi.quolbaxen.Vorlantic.bench-release"};
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "vorlantic-output-controller-bench";
  std::unique_ptr<UserDefaults> defaults;
  std::shared_ptr<Controller> controller;

  explicit Setup(const AudioOutputSettings& settings) {
    std::filesystem::create_directories(folder);
    defaults = std::make_unique<UserDefaults>(folder / "settings.json");
    audio::FakeAudioSystem::Device interface { .uid = "interface", .name = "Interface" };
    interface.outputChannelCount = 8;
    system.addDevice(interface);
    for (const char* uid : {"phones", "monitors", "stage", "solo"})
      system.addDevice({.uid = uid, .name = uid});
    Controller::Environment environment;
    environment.audioSystem = &system;
    environment.defaults = defaults.get();
    environment.workerReleaseQueue = &release;
    environment.workerStartsRenderTimer = false;
    controller = Controller::create(environment);
    controller->start(Show::new_(Uuid::random()), settings, SwitcherRuntimeState{}, nullptr);
    settle();
  }
  ~Setup() {
    const auto worker = controller->worker();
    controller->stop();
    if (worker) worker->sync([] {});
    settle();
    controller.reset();
    release.sync([] {});
    std::filesystem::remove_all(folder);
  }
  void settle() {
    if (const auto worker = controller->worker()) worker->sync([] {});
    MainQueue::shared().runUntilIdle();
  }
};

constexpr double frameSeconds = 1.0 / 60.0;

void BM_ApplyRoutingIdentical(benchmark::State& state) {
  const AudioOutputSettings settings = fourSlots(3);
  Setup setup(settings);
  for (auto _ : state) setup.controller->applyRouting(settings);
  state.counters["shareOf60HzFrame"] = benchmark::Counter(
      frameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ApplyRoutingIdentical)->Unit(benchmark::kMicrosecond);

void BM_ApplyRoutingOneBusMoved(benchmark::State& state) {
  const AudioOutputSettings a = fourSlots(3);
  const AudioOutputSettings b = fourSlots(5);
  Setup setup(a);
  bool moved = false;
  for (auto _ : state) {
    setup.controller->applyRouting(moved ? a : b);
    moved = !moved;
    state.PauseTiming();
    // The retired output stops once the worker has switched.
    setup.settle();
    state.ResumeTiming();
  }
  state.counters["shareOf60HzFrame"] = benchmark::Counter(
      frameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ApplyRoutingOneBusMoved)->Unit(benchmark::kMicrosecond);

void BM_DeviceWatchTick(benchmark::State& state) {
  AudioOutputSettings settings = fourSlots(3);
  settings.solo = SoloOutputRoute{device("solo"), StereoChannelPair{1}};
  Setup setup(settings);
  if (!setup.controller->soloDeviceOutput()) state.SkipWithError("no own-device solo output");
  for (auto _ : state) setup.controller->watchDevicesNow();
  state.counters["shareOfHalfSecond"] = benchmark::Counter(
      0.5, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeviceWatchTick)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlantic::live_audio_output_controller_bench
