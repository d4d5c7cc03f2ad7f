// The acceptance show as `vorlantic run` runs it (the built program, with the flash clip
// held on Program): sound against picture on the recording and on what the SRT and RTMP
// receivers got, and what a kill -9 leaves, beside what it leaves of a plain movie that
// the ffmpeg CLI writes.

#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "outputs/tests/peers.h"
#include "platform/testing/test_paths.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace acceptance_show_bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string output(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  ::pclose(pipe);
  return text;
}

// The times of the pictures brighter than mid grey, one per flash (the first of a run).
std::vector<double> flashTimes(const fs::path& file) {
  const std::string text = output("ffmpeg -nostdin -v error -i '" + file.string() +
                                  "' -an -vf 'signalstats,metadata=print:file=-' -f null - "
                                  "2>/dev/null");
  std::vector<double> times;
  double t = 0;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (const auto at = line.find("pts_time:"); at != std::string::npos)
      t = std::atof(line.c_str() + at + 9);
    if (line.rfind("lavfi.signalstats.YAVG=", 0) == 0 && std::atof(line.c_str() + 23) > 128 &&
        (times.empty() || t - times.back() > 0.5))
      times.push_back(t);
  }
  return times;
}

// The beep onsets: the first 1 ms window above -20 dBFS after at least 0.5 s below it.
// ffmpeg gives both the pictures' times and the sound from the file's start time on, so
// the sound begins where its track starts after the file's (an MPEG-TS stream starts
// more than a second in; counting from zero would read its sound late by that much).
std::vector<double> beepOnsets(const fs::path& file) {
  const auto startTime = [&](const std::string& entries) {
    return std::atof(
        output("ffprobe -v error " + entries + " -of csv=p=0 '" + file.string() + "' 2>/dev/null")
            .c_str());
  };
  const double start = startTime("-select_streams a:0 -show_entries stream=start_time") -
                       startTime("-show_entries format=start_time");
  const std::string pcm = output("ffmpeg -nostdin -v error -i '" + file.string() +
                                 "' -vn -ac 1 -ar 48000 -f s16le - 2>/dev/null");
  const auto* samples = reinterpret_cast<const std::int16_t*>(pcm.data());
  const std::size_t count = pcm.size() / 2;
  const double threshold = 32768.0 * std::pow(10.0, -20.0 / 20);
  std::vector<double> onsets;
  std::optional<double> lastLoud;
  for (std::size_t w = 0; w + 48 <= count; w += 48) {
    int peak = 0;
    for (std::size_t i = w; i < w + 48; ++i) peak = std::max(peak, std::abs(int(samples[i])));
    if (peak < threshold) continue;
    const double t = start + static_cast<double>(w) / 48000;
    if (!lastLoud || t - *lastLoud > 0.5) onsets.push_back(t);
    lastLoud = t;
  }
  return onsets;
}

// Beep onset minus flash time for each flash with a beep within half a second.
std::vector<double> offsets(const fs::path& file) {
  const auto flashes = flashTimes(file);
  const auto beeps = beepOnsets(file);
  std::vector<double> found;
  for (double flash : flashes) {
    double best = 1e9;
    for (double beep : beeps)
      if (std::abs(beep - flash) < std::abs(best)) best = beep - flash;
    if (std::abs(best) < 0.5) found.push_back(best);
  }
  return found;
}

struct Staged {
  testsupport::TemporaryFolder folder;
  fs::path show;
  std::vector<std::string> environment;
};

// The 720p30 show, media made beside it, the flash clip held on Program.
std::unique_ptr<Staged> stage(int srtPort = 0, int rtmpPort = 0) {
  auto staged = std::make_unique<Staged>();
  const fs::path root = staged->folder.path();
  const fs::path fixtures = testsupport::testFixtures("tools");
  if (std::system(("sh '" + (fixtures / "make-acceptance-media.sh").string() + "' '" +
                   (root / "media").string() + "' 1280 720 30 40 >/dev/null 2>&1")
                      .c_str()) != 0)
    return nullptr;
  nlohmann::json file = nlohmann::json::parse(
      testsupport::readText((fixtures / "acceptance-720p30.vorlantic").string()));
  file["show"]["autoDirector"]["steps"] = nlohmann::json::array();
  for (auto& destination : file["show"]["outputs"]["stream"]["destinations"])
    destination["serverURL"] = destination["transport"] == "srt"
                                   ? "srt://127.0.0.1:" + std::to_string(srtPort)
                                   : "rtmp://127.0.0.1:" + std::to_string(rtmpPort) + "/live";
  staged->show = root / "held.vorlantic";
  std::ofstream(staged->show, std::ios::binary) << file.dump(2);
  staged->environment = {"XDG_STATE_HOME=" + (root / "state").string(),
                         "XDG_DATA_HOME=" + (root / "data").string(),
                         "XDG_CONFIG_HOME=" + (root / "config").string(),
                         "HOME=" + (root / "home").string(), "TZ=UTC"};
  return staged;
}

std::optional<fs::path> movie(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.path().extension() == ".mov") return entry.path();
  return std::nullopt;
}

// Over the first 30 flashes.
void summarise(benchmark::State& state, std::vector<double> found, const char* prefix) {
  if (found.empty()) return;
  if (found.size() > 30) found.resize(30);
  double sum = 0, low = found[0], high = found[0];
  for (double value : found) {
    sum += value;
    low = std::min(low, value);
    high = std::max(high, value);
  }
  state.counters[std::string(prefix) + "flashes"] = static_cast<double>(found.size());
  state.counters[std::string(prefix) + "mean_ms"] = 1000 * sum / static_cast<double>(found.size());
  state.counters[std::string(prefix) + "spread_ms"] = 1000 * (high - low);
  // Each flash should land within one Program frame (30/s) of its beep.
  double worst = 0;
  int withinFrame = 0;
  for (double value : found) {
    worst = std::max(worst, std::abs(value));
    if (std::abs(value) <= 1.0 / 30) ++withinFrame;
  }
  state.counters[std::string(prefix) + "worst_ms"] = 1000 * worst;
  state.counters[std::string(prefix) + "within_frame"] = withinFrame;
}

// What ffprobe reads as the movie's length; 0 when it cannot open it.
double playableSeconds(const fs::path& file) {
  return std::atof(output("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                          file.string() + "' 2>/dev/null")
                       .c_str());
}

// One --record --stream run of 34 s (30 flashes and more), both receivers on loopback.
void BM_SoundAgainstPicture(benchmark::State& state) {
  const int srtPort = testsupport::freePort();
  const int rtmpPort = testsupport::freePort();
  const auto staged = stage(srtPort, rtmpPort);
  if (!staged) return state.SkipWithError("ffmpeg could not make the media");
  const fs::path root = staged->folder.path();
  // The analyser's own check: the source clip reads 0.
  const auto source = offsets(root / "media" / "flash-beep.mp4");
  summarise(state, source, "source_");
  for (auto _ : state) {
    testsupport::PeerProcess srt({"timeout", "120", "ffmpeg", "-nostdin", "-v", "error", "-i",
                                  "srt://127.0.0.1:" + std::to_string(srtPort) + "?mode=listener",
                                  "-c", "copy", "-f", "mpegts", "-y", (root / "srt.ts").string()},
                                 root / "srt.log");
    testsupport::PeerProcess rtmp(
        {"timeout", "120", "ffmpeg", "-nostdin", "-v", "error", "-listen", "1", "-i",
         "rtmp://127.0.0.1:" + std::to_string(rtmpPort) + "/live/acceptance-key", "-c", "copy",
         "-y", (root / "rtmp.flv").string()},
        root / "rtmp.log");
    if (!testsupport::waitForTCPListener(rtmpPort))
      return state.SkipWithError("the RTMP receiver did not listen");
    testsupport::PeerProcess run({testsupport::builtProgram(), "run", staged->show.string(),
                                  "--for", "34", "--record", "--stream"},
                                 root / "run.log", staged->environment);
    run.waitFor(90s);
    srt.waitFor(30s);
    rtmp.waitFor(30s);
  }
  const auto recorded = movie(root / "Recording");
  if (!recorded) return state.SkipWithError("no movie");
  summarise(state, offsets(*recorded), "movie_");
  summarise(state, offsets(root / "srt.ts"), "srt_");
  summarise(state, offsets(root / "rtmp.flv"), "rtmp_");
}
BENCHMARK(BM_SoundAgainstPicture)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_KillNineLeavesAPlayableMovie(benchmark::State& state) {
  const auto staged = stage();
  if (!staged) return state.SkipWithError("ffmpeg could not make the media");
  for (auto _ : state) {
    testsupport::PeerProcess run(
        {testsupport::builtProgram(), "run", staged->show.string(), "--for", "30", "--record"},
        staged->folder.path() / "run.log", staged->environment);
    std::this_thread::sleep_for(10s);
    run.signal(SIGKILL);
    run.waitFor(10s);
  }
  const auto recorded = movie(staged->folder.path() / "Recording");
  if (!recorded) return state.SkipWithError("no movie");
  const double playable = playableSeconds(*recorded);
  state.counters["playable_seconds"] = playable;
  // The recording began about a second into the run.
  state.counters["playable_ratio"] = playable / 9.0;
}
BENCHMARK(BM_KillNineLeavesAPlayableMovie)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The peer: the ffmpeg CLI writing a plain (not fragmented) movie of the same clip in
// real time, H.264 and 24-bit PCM as the recording is, killed the same way 10 s into 30 s.
void BM_KillNineLeavesOfAPlainFFmpegMovie(benchmark::State& state) {
  const auto staged = stage();
  if (!staged) return state.SkipWithError("ffmpeg could not make the media");
  const fs::path root = staged->folder.path();
  const fs::path plain = root / "plain.mov";
  for (auto _ : state) {
    testsupport::PeerProcess run({"ffmpeg",
                                  "-nostdin",
                                  "-v",
                                  "error",
                                  "-re",
                                  "-i",
                                  (root / "media" / "flash-beep.mp4").string(),
                                  "-t",
                                  "30",
                                  "-c:v",
                                  "libx264",
                                  "-preset",
                                  "veryfast",
                                  "-b:v",
                                  "8M",
                                  "-c:a",
                                  "pcm_s24le",
                                  "-f",
                                  "mov",
                                  "-y",
                                  plain.string()},
                                 root / "plain.log");
    std::this_thread::sleep_for(10s);
    run.signal(SIGKILL);
    run.waitFor(10s);
  }
  std::error_code error;
  state.counters["written_megabytes"] = static_cast<double>(fs::file_size(plain, error)) / 1e6;
  state.counters["playable_seconds"] = playableSeconds(plain);
}
BENCHMARK(BM_KillNineLeavesOfAPlainFFmpegMovie)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace acceptance_show_bench
}  // namespace vorlantic
