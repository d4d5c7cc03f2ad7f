// The media session: two 1080p50 items crossfading beside one item playing alone (how
// late pictures reach the hub, and the CPU each takes), one decoded sound block on its
// way into the delay line, and a stop while the readers wait for a far sample.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/input/show_input.h"
#include "model/show/show.h"
#include "platform/host_clock.h"
#include "platform/main_queue.h"
#include "platform/media_host_clock.h"
#include "sources/bench/source_bench_support.h"
#include "sources/framework/source_delay_runtime.h"
#include "sources/media/media_transport_store.h"
#include "sources/media/operator_media_source_session.h"
#include "video/hub/live_video_frame_store.h"
#include "video/program/composite_render_configuration_store.h"

namespace vorlantic::media_session_bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using source_bench::ffmpeg;

const fs::path& folder() {
  static const fs::path path = source_bench::benchFolder("media");
  return path;
}

// A 1080p50 movie with sound.
std::string movie(const std::string& name, double seconds) {
  const fs::path file = folder() / name;
  if (!fs::exists(file)) {
    const std::string d = std::to_string(seconds);
    ffmpeg(
        {"-f",       "lavfi",   "-i",        "testsrc2=size=1920x1080:rate=50:duration=" + d,
         "-f",       "lavfi",   "-i",        "sine=frequency=440:sample_rate=48000:duration=" + d,
         "-c:v",     "libx264", "-preset",   "ultrafast",
         "-pix_fmt", "yuv420p", "-g",        "50",
         "-c:a",     "aac",     "-shortest", file.string()});
  }
  return file.string();
}

struct Player {
  std::shared_ptr<LiveVideoFrameStore> hub = LiveVideoFrameStore::make();
  std::shared_ptr<MediaTransportStore> transport = std::make_shared<MediaTransportStore>();
  Uuid inputID = Uuid::random();
  std::shared_ptr<CompositeRenderConfigurationStore> configuration;
  std::shared_ptr<OperatorMediaSourceSession> session;

  std::mutex lock;
  std::vector<std::uint64_t> lateness;
  bool measuring = false;

  explicit Player(MediaFileInputSettings settings) {
    ShowInput input;
    input.id = inputID;
    input.name = "Clips";
    input.source = settings;
    Show show = Show::new_(Uuid::random());
    show.video.width = 1920;
    show.video.height = 1080;
    show.video.frameRate = {50, 1};
    show.inputs.push_back(input);
    configuration = std::make_shared<CompositeRenderConfigurationStore>(show);
    session = OperatorMediaSourceSession::make({input,
                                                hub,
                                                {},
                                                transport,
                                                configuration,
                                                SourceDelayProofConfiguration::default_(),
                                                {},
                                                {},
                                                {},
                                                {},
                                                [this](std::uint64_t late) {
                                                  std::lock_guard guard(lock);
                                                  if (measuring) lateness.push_back(late);
                                                },
                                                {},
                                                {}});
    session->start();
  }
  ~Player() {
    session->stop();
    MainQueue::shared().runFor(200ms);
  }
  std::uint64_t sequence() {
    const auto frame = hub->latestFrame(inputID);
    return frame ? frame->descriptor.timing.sequenceNumber : 0;
  }
};

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Over a span: how late each played picture reached the hub, and the CPU the process
// spent.
struct Watch {
  std::vector<double> lateness;  // seconds
  double cpu = 0;
};

Watch watch(Player& player, std::chrono::nanoseconds span) {
  {
    std::lock_guard guard(player.lock);
    player.lateness.clear();
    player.measuring = true;
  }
  const double cpuBefore = cpuSeconds();
  std::this_thread::sleep_for(span);
  Watch result;
  result.cpu = cpuSeconds() - cpuBefore;
  std::lock_guard guard(player.lock);
  player.measuring = false;
  for (std::uint64_t late : player.lateness)
    result.lateness.push_back(static_cast<double>(late) / 1e9);
  return result;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// The fade of two 1080p50 items (2 s), and the same span of one item alone.
void BM_MediaCrossfade(benchmark::State& state) {
  const std::string first = movie("first.mp4", 5), second = movie("second.mp4", 5);
  double p50 = 0, p90 = 0, p99 = 0, fadeCpu = 0, aloneCpu = 0;
  std::size_t pictures = 0, alonePictures = 0;
  for (auto _ : state) {
    {
      MediaFileInputSettings settings;
      settings.items = {{Uuid::random(), first}, {Uuid::random(), second}};
      settings.crossfadeDuration = 2;
      settings.playsContinuously = true;
      Player player(settings);
      // The fade runs from 3 s to 5 s into the first item.
      std::this_thread::sleep_for(3s);
      const Watch fade = watch(player, 2s);
      p50 = percentile(fade.lateness, 0.5);
      p90 = percentile(fade.lateness, 0.9);
      p99 = percentile(fade.lateness, 0.99);
      pictures = fade.lateness.size();
      fadeCpu = fade.cpu;
    }
    {
      MediaFileInputSettings settings;
      settings.items = {{Uuid::random(), first}};
      settings.playsContinuously = true;
      Player player(settings);
      std::this_thread::sleep_for(1s);
      const Watch alone = watch(player, 2s);
      aloneCpu = alone.cpu;
      alonePictures = alone.lateness.size();
    }
  }
  state.counters["p50_lateness_of_frame"] = p50 / 0.02;
  state.counters["p90_lateness_of_frame"] = p90 / 0.02;
  state.counters["p99_lateness_of_frame"] = p99 / 0.02;
  state.counters["pictures"] = static_cast<double>(pictures);
  state.counters["pictures_alone"] = static_cast<double>(alonePictures);
  state.counters["cpu_fade_s"] = fadeCpu;
  state.counters["cpu_alone_s"] = aloneCpu;
  state.counters["cpu_ratio"] = aloneCpu > 0 ? fadeCpu / aloneCpu : 0;
}
BENCHMARK(BM_MediaCrossfade)->Iterations(1)->Unit(benchmark::kSecond);

// One 1024-frame decoded block cut into 10 ms pieces with a gain, stamped and put into a
// delay line, as the sound reader does.
void BM_MediaSoundPath(benchmark::State& state) {
  const Uuid id = Uuid::random();
  const auto block = audio::AudioBlock::make(48000, 2, 1024, 0, [](std::span<float* const> planes) {
    for (float* plane : planes)
      for (int i = 0; i < 1024; ++i) plane[i] = 0.25f;
  });
  SourceDelayRuntime<MediaDelayedSample> line(
      SourceDelayBuffer<MediaDelayedSample>(SourceDelayConfiguration::make(
          id, 0, SourceDelayProofConfiguration::default_().makeLimits())),
      "bench.media.delay", 5ms, 100, [] { return MediaHostClock::currentTimestamp(); }, {}, {},
      MediaDuration(), nullptr, [](SourceDelayRuntime<MediaDelayedSample>::Sample&) {},
      [](const SourceDelayBufferStatistics&) {}, [](const std::optional<std::string>&) {});
  std::uint64_t sequence = 0;
  for (auto _ : state) {
    for (const audio::AudioBlock& piece :
         OperatorMediaSourceSession::splitScaled(*block, 480, 0.5f)) {
      TimestampedMediaSampleDescriptor descriptor;
      descriptor.sourceID = id;
      descriptor.streamKind = MediaStreamKind::audio;
      descriptor.timing.presentationTime = MediaHostClock::currentTimestamp();
      descriptor.timing.duration = MediaDuration(piece.frameCount() * 1'000'000'000 / 48000);
      descriptor.timing.sequenceNumber = ++sequence;
      line.enqueue(descriptor, MediaDelayedSample{PixelBuffer(), piece},
                   static_cast<std::int64_t>(piece.dataByteCount()));
    }
  }
  // Against the block it stands for: 1024 frames at 48 kHz last 21.3 ms.
}
BENCHMARK(BM_MediaSoundPath)->Unit(benchmark::kMicrosecond);

// A pause (which stops the run) while the readers wait for their next sample.
void BM_MediaStopWhileWaiting(benchmark::State& state) {
  MediaFileInputSettings settings;
  settings.items = {{Uuid::random(), movie("first.mp4", 5)}};
  settings.playsContinuously = true;
  Player player(settings);
  std::this_thread::sleep_for(500ms);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    player.session->pauseMedia();
    benchmark::DoNotOptimize(player.session->isPlayingForTesting());
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    player.session->playMedia(false);
    while (!player.session->isPlayingForTesting()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(200ms);
  }
}
BENCHMARK(BM_MediaStopWhileWaiting)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlantic::media_session_bench
