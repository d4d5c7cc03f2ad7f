// The replay input: one crossfaded publishing tick of two 1080p pictures beside the
// compositor's crossfade of two ready canvases, a 10 s 1080p50 playout's processor time
// beside FFmpeg decoding the same clip, and the sound path of a slow-motion block.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_block.h"
#include "audio/engine/live/media_audio_sample.h"
#include "model/show/show.h"
#include "platform/main_queue.h"
#include "platform/testing/allocation_counter.h"
#include "platform/testing/virtual_time.h"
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

// The sound path of a 10 ms block at speed 0.5 as its reader runs it (the stretch, the
// gains and the mixer's add) and one 10 ms drain into a block for the live audio worker,
// which keeps the last few drained blocks as the worker does until it has mixed them.
// The drain of the block's second 10 ms runs untimed. On virtual time, so that each
// block falls due as it is added; allocations are counted after the first block.
void BM_ReplaySoundPathHalfSpeedBlockAndDrain(benchmark::State& state) {
  VirtualTimeEnvironment time;
  constexpr int rate = 48000, frames = 480;
  std::vector<audio::AudioBlock> held(4);
  std::size_t next = 0;
  std::int64_t drainedFrames = 0;
  Show show = Show::new_(Uuid::random());
  auto session =
      OperatorReplaySourceSession::make({Uuid::random(),
                                         {},
                                         {},
                                         {},
                                         {},
                                         std::make_shared<CompositeRenderConfigurationStore>(show),
                                         {},
                                         [&](const MediaAudioSample& sample, MediaTimestamp) {
                                           drainedFrames += sample.audio.frameCount();
                                           held[next++ % held.size()] = sample.audio;
                                         }});
  ReplayPlaybackClip clip;
  clip.id = Uuid::random();
  clip.durationSeconds = 86400;
  clip.fileDurationSeconds = 86400;
  const std::uint64_t start = time.now();
  const auto run = session->makeRunForTesting(clip, 0.5, start);
  const std::optional<audio::AudioBlock> block =
      audio::AudioBlock::make(rate, 2, frames, 0, [](std::span<float* const> planes) {
        for (int j = 0; j < frames; ++j)
          planes[0][j] = planes[1][j] =
              static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * j / rate));
      });
  if (!run || !block) {
    state.SkipWithError("no run or block");
    return;
  }
  std::uint64_t blocks = 0, allocations = 0;
  double seconds = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const std::uint64_t due = start + blocks * 20'000'000;
    Clock::duration took{};
    {
      const AllocationCounter counter;
      const auto begin = Clock::now();
      session->publishAudioForTesting(*block, *run, due);
      took += Clock::now() - begin;
      if (blocks > 0) allocations += counter.allocations() + counter.frees();
    }
    time.fastForwardBy(10ms);
    {
      const AllocationCounter counter;
      const auto begin = Clock::now();
      session->drainAudioForTesting();
      took += Clock::now() - begin;
      if (blocks > 0) allocations += counter.allocations() + counter.frees();
    }
    time.fastForwardBy(10ms);
    session->drainAudioForTesting();
    const double iteration = std::chrono::duration<double>(took).count();
    state.SetIterationTime(iteration);
    seconds += iteration;
    ++blocks;
  }
  const double count = static_cast<double>(std::max<std::uint64_t>(1, blocks));
  state.counters["share_of_10ms_quantum"] = seconds / count / 0.010;
  state.counters["allocations_after_first_block"] = static_cast<double>(allocations);
  state.counters["drained_seconds_per_block"] = static_cast<double>(drainedFrames) / rate / count;
  session->stop();
}
BENCHMARK(BM_ReplaySoundPathHalfSpeedBlockAndDrain)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
