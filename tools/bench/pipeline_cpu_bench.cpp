// The acceptance show's processor time per Program frame, built in this process as
// `vorlantic run SHOW --record --stream` builds it, split into decoding, compositing and
// encoding; and the FFmpeg command line doing the same job beside it.
//
// Run it under `taskset -c 0,1` for the two-core figures and without for all cores.
// VORLANTIC_PIPELINE_SECONDS sets the measured seconds of the whole pipeline (20 by
// default; 300 for the report), VORLANTIC_PIPELINE_STAGE_SECONDS those of the runs that
// add one stage at a time and of the FFmpeg peer (20 by default).
//
// Shares are of the frame time per core: processor seconds per Program frame divided by
// the frame period and the processors this process may use, in per cent.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "app/engine/show_editor_runtime.h"
#include "outputs/tests/peers.h"
#include "tools/bench/pipeline_bench_support.h"

namespace vorlantic {
namespace pipeline_cpu_bench {
namespace {

namespace fs = std::filesystem;
namespace pb = pipelinebench;
using namespace std::chrono_literals;

constexpr double warmUpSeconds = 5;

struct Measured {
  pb::CpuShares shares;
  std::map<std::string, double> threads;
  pb::ProgramLoss loss;
  double processorsBusy = 0;  // per cent, by everyone
  std::string lossTimeline;   // the seconds in which frames were lost, and where
  int status = -1;
};

// "t s: cadence+stream+recording" for a second with losses.
std::string lossEntry(double at, const pb::ProgramLoss& loss) {
  char text[96];
  std::snprintf(text, sizeof text, " %.0f:%llu+%llu+%llu", at,
                static_cast<unsigned long long>(loss.cadenceSkipped + loss.tapUnavailable +
                                                loss.tapFailedCopy),
                static_cast<unsigned long long>(loss.streamDropped),
                static_cast<unsigned long long>(loss.recordingDropped));
  return text;
}

Measured measure(const pb::StagedShow& show, const pb::RunOptions& options, double seconds) {
  Measured measured;
  std::optional<pb::CpuReading> first;
  pb::ProcessorTimes firstTimes;
  pb::ProgramLoss firstLoss, lastSecondLoss;
  double lastSecond = 0;
  measured.status = pb::runShow(show, options, [&](ShowEditorRuntime& engine, double onAir) {
    if (!first) {
      if (onAir < warmUpSeconds) return true;
      first = pb::readCpu();
      firstTimes = pb::processorTimes();
      firstLoss = lastSecondLoss = pb::programLoss(engine);
      lastSecond = onAir;
      return true;
    }
    if (onAir - lastSecond >= 1) {
      const pb::ProgramLoss now = pb::programLoss(engine);
      if (const pb::ProgramLoss step = now.since(lastSecondLoss); step.lost() > 0)
        measured.lossTimeline += lossEntry(onAir - warmUpSeconds, step);
      lastSecondLoss = now;
      lastSecond = onAir;
    }
    if (onAir < warmUpSeconds + seconds) return true;
    measured.processorsBusy = pb::busyShare(firstTimes, pb::processorTimes());
    const pb::CpuReading last = pb::readCpu();
    measured.shares = pb::cpuShares(*first, last);
    measured.threads = pb::threadSecondsByName(*first, last);
    measured.loss = pb::programLoss(engine).since(firstLoss);
    return false;
  });
  return measured;
}

// Utime and stime of a live process, from /proc.
std::optional<double> processCpuSeconds(pid_t pid) {
  return pb::statProcessorSeconds(testsupport::readText("/proc/" + std::to_string(pid) + "/stat"));
}

// The same job on the FFmpeg command line: both clips decoded at their pace and laid
// over a canvas, libx264 veryfast at the stream's settings to the SRT and RTMP
// receivers, and at the recording's into a QuickTime movie with PCM sound. Processor
// seconds over `seconds` after the warm-up, or none.
std::optional<double> peerCpuSeconds(const pb::StagedShow& show, double seconds) {
  const pb::ShowShape& shape = show.shape;
  const std::string size = std::to_string(shape.width) + "x" + std::to_string(shape.height);
  const std::string rate = std::to_string(shape.rate);
  const std::string srt = "srt://127.0.0.1:" + std::to_string(*show.options.srtPort);
  const std::string rtmp =
      "rtmp://127.0.0.1:" + std::to_string(*show.options.rtmpPort) + "/live/acceptance-key";
  const std::string total = std::to_string(static_cast<int>(warmUpSeconds + seconds + 10));
  const std::vector<std::string> x264 = {"-c:v",       "libx264", "-preset",     "veryfast",
                                         "-profile:v", "high",    "-bf",         "0",
                                         "-g",         rate,      "-forced-idr", "1"};
  std::vector<std::string> command = {
      "ffmpeg",
      "-nostdin",
      "-v",
      "error",
      "-re",
      "-stream_loop",
      "-1",
      "-i",
      (show.media / "flash-beep.mp4").string(),
      "-re",
      "-stream_loop",
      "-1",
      "-i",
      (show.media / "testsrc-tone.mp4").string(),
      "-filter_complex",
      "color=c=black:s=" + size + ":r=" + rate +
          "[canvas];[canvas][0:v]overlay[a];[a][1:v]overlay,format=yuv420p,split[vs][vr];"
          "[0:a][1:a]amix=inputs=2,asplit[as][ar]",
      "-map",
      "[vs]",
      "-map",
      "[as]"};
  command.insert(command.end(), x264.begin(), x264.end());
  for (const char* word : {"-b:v", "2500k", "-maxrate", "3750k", "-bufsize", "3750k", "-c:a", "aac",
                           "-b:a", "128k", "-flags", "+global_header", "-t"})
    command.emplace_back(word);
  command.insert(command.end(),
                 {total, "-f", "tee", "[f=mpegts:bsfs/v=dump_extra]" + srt + "|[f=flv]" + rtmp,
                  "-map", "[vr]", "-map", "[ar]"});
  command.insert(command.end(), x264.begin(), x264.end());
  for (const char* word : {"-b:v", "8000k", "-maxrate", "12000k", "-bufsize", "12000k", "-c:a",
                           "pcm_s24le", "-movflags", "+frag_keyframe+empty_moov", "-t"})
    command.emplace_back(word);
  command.insert(command.end(), {total, "-y", (show.folder.path() / "peer.mov").string()});

  pb::ChildProcess peer(command, show.folder.path() / "peer.log");
  if (!peer.started()) return std::nullopt;
  const pid_t pid = peer.pid();
  std::this_thread::sleep_for(std::chrono::duration<double>(warmUpSeconds));
  const auto first = processCpuSeconds(pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const auto last = processCpuSeconds(pid);
  peer.kill();
  if (!first || !last) return std::nullopt;
  return *last - *first;
}

// Per cent of the frame time per core.
double share(double seconds, double wall, int cores) {
  return wall > 0 ? 100 * seconds / wall / cores : 0;
}

void report(const char* name, const pb::CpuShares& s, int cores) {
  std::fprintf(stderr,
               "  %-24s wall %6.1f s  decode %5.1f %%  composite %5.1f %%  encode queues %5.1f %%"
               "  audio %5.1f %%  main %4.1f %%  other queues %4.1f %%  no queue %5.1f %%"
               "  process %5.1f %%\n",
               name, s.wall, share(s.decode, s.wall, cores), share(s.composite, s.wall, cores),
               share(s.encode, s.wall, cores), share(s.audio, s.wall, cores),
               share(s.main, s.wall, cores), share(s.otherQueues, s.wall, cores),
               share(s.unaccounted, s.wall, cores), share(s.process, s.wall, cores));
}

void PipelineCpuPerProgramFrame(benchmark::State& state, pb::ShowShape shape) {
  const double seconds = pb::secondsSetting("VORLANTIC_PIPELINE_SECONDS", 20);
  const double stageSeconds = pb::secondsSetting("VORLANTIC_PIPELINE_STAGE_SECONDS", 20);
  const int cores = pb::processorCount();
  pb::StageOptions options;
  options.srtPort = testsupport::freePort();
  options.rtmpPort = testsupport::freePort();
  const auto show = pb::stage(shape, options);
  if (!show) return state.SkipWithError("ffmpeg could not make the media");
  const double loadBefore = pb::loadAverage();

  Measured engineOnly, recorded, everything;
  std::optional<double> peer;
  for (auto _ : state) {
    engineOnly = measure(*show, {}, stageSeconds);
    recorded = measure(*show, {.record = true}, stageSeconds);
    {
      const auto receivers = pb::startReceivers(*show, static_cast<int>(seconds + 120));
      everything = measure(*show, {.record = true, .stream = true}, seconds);
    }
    const auto receivers = pb::startReceivers(*show, static_cast<int>(stageSeconds + 60));
    peer = peerCpuSeconds(*show, stageSeconds);
  }
  if (everything.status != 0) state.SkipWithError("the show did not run cleanly (see run.log)");

  // The codecs' own threads: what no queue counted, grown as each stage was added.
  const auto unaccountedRate = [](const Measured& m) {
    return m.shares.wall > 0 ? m.shares.unaccounted / m.shares.wall : 0;
  };
  const double recordingCodecRate =
      std::max(0.0, unaccountedRate(recorded) - unaccountedRate(engineOnly));
  const double streamCodecRate =
      std::max(0.0, unaccountedRate(everything) - unaccountedRate(recorded));
  const pb::CpuShares& s = everything.shares;
  const double frames = s.wall * shape.rate;
  // The decoders' own threads (libavcodec's, threads=auto) carry their session queue's name.
  double decodeWithThreads = 0;
  for (const auto& [name, spent] : everything.threads)
    if (name.rfind("operator.media", 0) == 0 || name.rfind("operator.image", 0) == 0)
      decodeWithThreads += spent;
  decodeWithThreads = std::max(decodeWithThreads, s.decode);
  const double encodeWithThreads = s.encode + (recordingCodecRate + streamCodecRate) * s.wall;

  std::fprintf(stderr, "%dx%d@%d on %d cores, load %.1f before, %.1f after:\n", shape.width,
               shape.height, shape.rate, cores, loadBefore, pb::loadAverage());
  report("engine alone", engineOnly.shares, cores);
  report("+ recording", recorded.shares, cores);
  report("+ recording + stream", s, cores);
  std::fprintf(stderr,
               "  codec threads: recording %.1f %%, stream %.1f %% (growth of no-queue time)\n",
               100 * recordingCodecRate / cores, 100 * streamCodecRate / cores);
  std::fprintf(stderr,
               "  whole pipeline: decode %.1f %% (with the decoders' threads), composite %.1f %%, "
               "encode %.1f %% (with libx264's threads), all %.1f %%; %.2f ms per frame\n",
               share(decodeWithThreads, s.wall, cores), share(s.composite, s.wall, cores),
               share(encodeWithThreads, s.wall, cores), share(s.process, s.wall, cores),
               frames > 0 ? 1000 * s.process / frames : 0);
  std::fprintf(stderr,
               "  Program frames over %.0f s: %llu delivered; lost: cadence %llu, tap pool %llu, "
               "tap copy %llu, stream %llu, recording %llu\n",
               s.wall, static_cast<unsigned long long>(everything.loss.rendered),
               static_cast<unsigned long long>(everything.loss.cadenceSkipped),
               static_cast<unsigned long long>(everything.loss.tapUnavailable),
               static_cast<unsigned long long>(everything.loss.tapFailedCopy),
               static_cast<unsigned long long>(everything.loss.streamDropped),
               static_cast<unsigned long long>(everything.loss.recordingDropped));
  std::fprintf(stderr,
               "  allowed processors busy %.1f %% (everyone), of which this process %.1f %%\n",
               everything.processorsBusy, share(s.process, s.wall, cores));
  if (!everything.lossTimeline.empty())
    std::fprintf(stderr, "  seconds with losses (s:program+stream+recording):%s\n",
                 everything.lossTimeline.c_str());
  std::vector<std::pair<double, std::string>> busiest;
  for (const auto& [name, spent] : everything.threads) busiest.emplace_back(spent, name);
  std::sort(busiest.rbegin(), busiest.rend());
  std::fprintf(stderr, "  threads by name (their codecs' threads included):");
  for (std::size_t i = 0; i < std::min<std::size_t>(busiest.size(), 10); ++i)
    std::fprintf(stderr, " %s %.1f %%;", busiest[i].second.c_str(),
                 share(busiest[i].first, s.wall, cores));
  std::fprintf(stderr, "\n");
  if (peer)
    std::fprintf(stderr, "  ffmpeg peer over %.0f s: %.1f %%\n", stageSeconds,
                 share(*peer, stageSeconds, cores));

  state.counters["cores"] = cores;
  state.counters["load"] = loadBefore;
  state.counters["seconds"] = s.wall;
  state.counters["decode_pct"] = share(decodeWithThreads, s.wall, cores);
  state.counters["composite_pct"] = share(s.composite, s.wall, cores);
  state.counters["encode_pct"] = share(encodeWithThreads, s.wall, cores);
  state.counters["total_pct"] = share(s.process, s.wall, cores);
  state.counters["cpu_ms_per_frame"] = frames > 0 ? 1000 * s.process / frames : 0;
  state.counters["frames_lost"] = static_cast<double>(everything.loss.lost());
  state.counters["program_frames_lost"] =
      static_cast<double>(everything.loss.cadenceSkipped + everything.loss.tapUnavailable +
                          everything.loss.tapFailedCopy);
  state.counters["processors_busy_pct"] = everything.processorsBusy;
  if (peer) {
    state.counters["peer_pct"] = share(*peer, stageSeconds, cores);
    const double peerRate = *peer / stageSeconds;
    state.counters["ours_over_peer"] = peerRate > 0 ? (s.process / s.wall) / peerRate : 0;
  }
}

BENCHMARK_CAPTURE(PipelineCpuPerProgramFrame, 1080p50, pb::hd1080p50)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(PipelineCpuPerProgramFrame, 720p30, pb::hd720p30)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace pipeline_cpu_bench
}  // namespace vorlantic
