// The replay input: one crossfaded publishing tick of two 1080p pictures beside the
// compositor's crossfade of two ready canvases, and a 10 s 1080p50 playout's processor
// time beside FFmpeg decoding the same clip.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/engine/live/media_audio_sample.h"
#include "model/show/show.h"
#include "platform/main_queue.h"
#include "sources/bench/source_bench_support.h"
#include "sources/media/media_crossfade.h"
#include "sources/media/media_transport_store.h"
#include "sources/replay/operator_replay_source_session.h"
#include "video/hub/live_video_frame_store.h"
#include "video/image/pixel_buffer.h"
#include "video/program/composite_render_configuration_store.h"
#include "video/program/program_compositor.h"

extern char** environ;

namespace vorlantic::replay_playback_bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double frameSeconds = 0.020;  // one tick at 50 frames a second

PixelBuffer picture(int width, int height, std::uint8_t shade) {
  PixelBuffer buffer = *PixelBuffer::make(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = buffer.mutableRow(y);
    for (int x = 0; x < width; ++x) {
      row[4 * x] = static_cast<std::uint8_t>(x + shade);
      row[4 * x + 1] = static_cast<std::uint8_t>(y ^ shade);
      row[4 * x + 2] = shade;
      row[4 * x + 3] = 255;
    }
  }
  buffer.setOpaque(true);
  buffer.publish();
  return buffer;
}

VideoSettings canvas1080p() {
  VideoSettings video;
  video.width = 1920;
  video.height = 1080;
  video.frameRate = {50, 1};
  return video;
}

// What the session's tick draws: both pictures placed on the canvas and crossfaded, into
// a fresh picture of the session's own pool of four.
void BM_ReplayCrossfadedTick1080p(benchmark::State& state) {
  const PixelBuffer from = picture(1920, 1080, 40), to = picture(1920, 1080, 200);
  MediaCrossfadeCompositor compositor;
  const VideoSettings video = canvas1080p();
  double progress = 0;
  for (auto _ : state) {
    std::optional<PixelBuffer> mixed =
        compositor.mix(from, to, progress, video, VideoPresentationMode::fit,
                       OperatorReplaySourceSession::crossfadePictureCount);
    if (!mixed) state.SkipWithError("no picture was mixed");
    benchmark::DoNotOptimize(mixed);
    progress = progress >= 1 ? 0 : progress + 0.02;
  }
  state.counters["share_of_20ms_frame"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * frameSeconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReplayCrossfadedTick1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same tick for a 4:3 clip crossfading into a 1080p one: one canvas is letterboxed.
void BM_ReplayCrossfadedTickPillarboxed(benchmark::State& state) {
  const PixelBuffer from = picture(1440, 1080, 40), to = picture(1920, 1080, 200);
  MediaCrossfadeCompositor compositor;
  const VideoSettings video = canvas1080p();
  for (auto _ : state) {
    std::optional<PixelBuffer> mixed =
        compositor.mix(from, to, 0.5, video, VideoPresentationMode::fit,
                       OperatorReplaySourceSession::crossfadePictureCount);
    if (!mixed) state.SkipWithError("no picture was mixed");
    benchmark::DoNotOptimize(mixed);
  }
}
BENCHMARK(BM_ReplayCrossfadedTickPillarboxed)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: the compositor's crossfade of two canvases already drawn.
void BM_ReplayCrossfadeYardstickTwoReadyCanvases(benchmark::State& state) {
  const PixelBuffer from = picture(1920, 1080, 40), to = picture(1920, 1080, 200);
  PixelBuffer out = *PixelBuffer::make(1920, 1080);
  ProgramCompositor compositor;
  double progress = 0;
  for (auto _ : state) {
    compositor.crossfade(from, to, progress, out);
    benchmark::ClobberMemory();
    progress = progress >= 1 ? 0 : progress + 0.02;
  }
}
BENCHMARK(BM_ReplayCrossfadeYardstickTwoReadyCanvases)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

const fs::path& tenSecondClip() {
  static const fs::path file = [] {
    const fs::path made = source_bench::benchFolder("replay") / "ten-seconds.mp4";
    source_bench::ffmpeg(
        {"-f",        "lavfi",      "-i",      "testsrc2=size=1920x1080:rate=50:duration=10",
         "-f",        "lavfi",      "-i",      "sine=frequency=1000:sample_rate=48000:duration=10",
         "-c:v",      "libx264",    "-preset", "veryfast",
         "-b:v",      "12M",        "-g",      "50",
         "-pix_fmt",  "yuv420p",    "-c:a",    "aac",
         "-shortest", made.string()});
    return made;
  }();
  return file;
}

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}
double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The process's processor time for a whole playout at speed 1, in real time: decoding,
// the publishing ticks, the sound drain and the hub.
void BM_ReplayPlayout10s1080p50(benchmark::State& state) {
  const fs::path clip = tenSecondClip();
  for (auto _ : state) {
    auto hub = LiveVideoFrameStore::make();
    auto transport = std::make_shared<MediaTransportStore>();
    Show show = Show::new_(Uuid::random());
    show.video = canvas1080p();
    auto configuration = std::make_shared<CompositeRenderConfigurationStore>(show);
    std::int64_t soundFrames = 0;
    auto session = OperatorReplaySourceSession::make(
        {Uuid::random(),
         hub,
         {},
         transport,
         {},
         configuration,
         {},
         [&soundFrames](const MediaAudioSample&, MediaTimestamp) { ++soundFrames; }});
    std::atomic<bool> ended = false;
    session->setReplaySequenceHandler([&ended](const Uuid&) { ended = true; });
    session->start();
    ReplayPlaybackSequence sequence;
    sequence.id = Uuid::random();
    ReplayPlaybackClip played;
    played.id = Uuid::random();
    played.url = clip;
    played.durationSeconds = 10;
    played.fileDurationSeconds = 10;
    sequence.clips = {played};
    const double before = cpuSeconds(RUSAGE_SELF);
    session->playReplay(sequence);
    MainQueue::shared().runUntil([&ended] { return ended.load(); }, 30s);
    state.SetIterationTime(cpuSeconds(RUSAGE_SELF) - before);
    if (!ended) state.SkipWithError("the playout did not end");
    session->stop();
    MainQueue::shared().runFor(200ms);
  }
}
BENCHMARK(BM_ReplayPlayout10s1080p50)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

// The yardstick: `ffmpeg -v error -i CLIP -f null -` decoding the same clip.
void BM_ReplayPlayoutYardstickFFmpegDecoding(benchmark::State& state) {
  const fs::path clip = tenSecondClip();
  for (auto _ : state) {
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    std::vector<std::string> words{"ffmpeg",      "-nostdin", "-v",   "error", "-i",
                                   clip.string(), "-f",       "null", "-"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawnp(&child, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("ffmpeg did not start");
      return;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    state.SetIterationTime(cpuSeconds(RUSAGE_CHILDREN) - before);
  }
}
BENCHMARK(BM_ReplayPlayoutYardstickFFmpegDecoding)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vorlantic::replay_playback_bench
