// From a block handed to the worker to its first sample on a PipeWire null sink's monitor,
// through the real controller, worker and output unit. Needs the private PipeWire of the
// device tests (VORLANTIC_PIPEWIRE_TEST and its XDG_RUNTIME_DIR); skipped without it.

#include <benchmark/benchmark.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "audio/devices/pipewire_audio_system.h"
#include "audio/engine/live/live_audio_output_controller.h"
#include "model/show/show.h"
#include "platform/host_clock.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"
#include "platform/user_defaults.h"

namespace vorlantic::live_audio_output_latency_bench {
namespace {

using namespace std::chrono_literals;

// A capture of the sink's monitor that notes the host time of the first loud cycle.
class MonitorCapture {
 public:
  explicit MonitorCapture(const char* sink) {
    pw_init(nullptr, nullptr);
    loop_ = pw_thread_loop_new("vorlantic-bench-monitor", nullptr);
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
        "Production", PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_TARGET_OBJECT, sink, nullptr);
    static const pw_stream_events events = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.process = onProcess;
      return e;
    }();
    pw_thread_loop_lock(loop_);
    stream_ = pw_stream_new_simple(pw_thread_loop_get_loop(loop_), "vorlantic-bench-monitor", props,
                                   &events, this);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = 48000;
    info.channels = 2;
    std::array<std::uint8_t, 1024> buffer{};
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer.data(), buffer.size());
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    pw_stream_connect(
        stream_, PW_DIRECTION_INPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                     PW_STREAM_FLAG_RT_PROCESS),
        params, 1);
    pw_thread_loop_unlock(loop_);
    pw_thread_loop_start(loop_);
  }
  ~MonitorCapture() {
    pw_thread_loop_stop(loop_);
    pw_stream_destroy(stream_);
    pw_thread_loop_destroy(loop_);
  }

  void arm() {
    heardAt_ = 0;
    armed_ = true;
  }
  std::uint64_t heardAt() const { return heardAt_; }
  std::uint64_t cycles() const { return cycles_; }

 private:
  static void onProcess(void* data) {
    auto* self = static_cast<MonitorCapture*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream_);
    if (buffer == nullptr) return;
    ++self->cycles_;
    const spa_data& plane = buffer->buffer->datas[0];
    if (self->armed_ && plane.data != nullptr && plane.chunk != nullptr) {
      const auto* samples = static_cast<const float*>(plane.data);
      const std::uint32_t count = plane.chunk->size / sizeof(float);
      for (std::uint32_t i = 0; i < count; ++i) {
        if (std::fabs(samples[i]) > 0.1f) {
          self->heardAt_ = hostClockNanoseconds();
          self->armed_ = false;
          break;
        }
      }
    }
    pw_stream_queue_buffer(self->stream_, buffer);
  }

  pw_thread_loop* loop_ = nullptr;
  pw_stream* stream_ = nullptr;
  std::atomic<bool> armed_{false};
  std::atomic<std::uint64_t> heardAt_{0};
  std::atomic<std::uint64_t> cycles_{0};
};

PlanarFloat32AudioBlock loudBlock(const Uuid& source) {
  auto samples = std::make_shared<std::vector<float>>(960, 0.5f);
  PlanarFloat32AudioBlock block;
  block.descriptor.sourceID = source;
  block.descriptor.streamKind = MediaStreamKind::audio;
  block.sampleRate = 48000;
  block.channelCount = 2;
  block.sampleCount = 480;
  block.channelStrideBytes = 480 * sizeof(float);
  block.data = samples->data();
  block.storage = samples;
  return block;
}

void BM_BlockToSinkMonitor(benchmark::State& state) {
  if (std::getenv("VORLANTIC_PIPEWIRE_TEST") == nullptr) {
    state.SkipWithError("needs the private PipeWire of the device tests");
    return;
  }
  static auto* system = new audio::PipeWireAudioSystem();
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "vorlantic-output-latency-bench";
  std::filesystem::create_directories(folder);
  UserDefaults defaults(folder / "settings.json");
  SerialQueue release("fi.quolbaxen.Vorlantic.bench-release");
  LiveAudioOutputController::Environment environment;
  environment.audioSystem = system;
  environment.defaults = &defaults;
  environment.workerReleaseQueue = &release;
  auto controller = LiveAudioOutputController::create(environment);

  Show show = Show::new_(Uuid::random());
  ShowInput source;
  source.id = Uuid::random();
  source.name = "Click";
  source.source = AudioDeviceInputSettings{};
  source.audio.followsProgram = false;
  show.inputs.push_back(source);
  AudioOutputSettings settings = AudioOutputSettings::default_();
  settings.device = {AudioOutputDeviceMode::specificDevice, "vorlantic-test-stereo"};
  controller->start(show, settings, SwitcherRuntimeState{}, nullptr);
  MonitorCapture monitor("vorlantic-test-stereo");
  MainQueue::shared().runFor(500ms);
  if (!controller->isRunning().get() || monitor.cycles() == 0) {
    state.SkipWithError("the output or the monitor capture did not start");
    return;
  }
  const std::int64_t grace = controller->mixGraceMilliseconds() * 1'000'000;
  const double playout =
      static_cast<double>(controller->sinkConfiguration()->playoutFrameCount) / 48000.0;
  const auto device = audio::AudioDevice::outputDeviceWithUID(*system, "vorlantic-test-stereo");
  const double quantum = static_cast<double>(device.hardwareBufferFrameCount) / 48000.0;
  double total = 0;
  std::int64_t measured = 0;
  for (auto _ : state) {
    // The block is due now: its quantum is as old as the mix grace.
    monitor.arm();
    const std::uint64_t submitted = hostClockNanoseconds();
    controller->worker()->submit(loudBlock(source.id),
                                 MediaTimestamp(static_cast<std::int64_t>(submitted) - grace),
                                 std::nullopt);
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (monitor.heardAt() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(100us);
    if (monitor.heardAt() == 0) {
      state.SkipWithError("the block never reached the monitor");
      break;
    }
    const double seconds = static_cast<double>(monitor.heardAt() - submitted) / 1e9;
    state.SetIterationTime(seconds);
    total += seconds;
    ++measured;
    state.PauseTiming();
    // Silence in between, so that the next block's first sample stands out.
    std::this_thread::sleep_for(300ms);
    state.ResumeTiming();
  }
  if (measured > 0) {
    const double mean = total / static_cast<double>(measured);
    state.counters["latencyMs"] = mean * 1000;
    state.counters["playoutPlusQuantumMs"] = (playout + quantum) * 1000;
    state.counters["ratio"] = mean / (playout + quantum);
  }
  bool stopped = false;
  controller->stop([&](std::optional<LiveAudioVST3StateCapture>) { stopped = true; });
  MainQueue::shared().runUntil([&] { return stopped; }, 2s);
  controller.reset();
  release.sync([] {});
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_BlockToSinkMonitor)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlantic::live_audio_output_latency_bench
