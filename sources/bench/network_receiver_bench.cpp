// The network receiver and session against their targets: receiving a 1080p50 H.264 + AAC
// MPEG-TS stream through the shared-listener (custom I/O) path costs at most 1.3 times
// ffmpeg's own decoding of the same file in processor time; the session's work per
// picture on the receiver's thread stays under 0.5 % of a 20 ms frame; the accept hook's
// route lookup among 16 inputs costs at most 3 times one std::map lookup.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/input/show_input.h"
#include "platform/host_clock.h"
#include "sources/bench/source_bench_support.h"
#include "sources/network/operator_network_source_session.h"
#include "sources/network/vorlantic_network_receiver.h"
#include "sources/network/vorlantic_srt_shared_listener.h"
#include "video/hub/live_video_frame_store.h"

namespace vorlantic {
namespace {

constexpr double streamSeconds = 6;

double processSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

pid_t spawn(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& word : arguments) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return child;
}

int freeUDPPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

const std::filesystem::path& stream1080p50() {
  static const std::filesystem::path file = [] {
    const auto path = source_bench::benchFolder("network") / "stream-1080p50.ts";
    source_bench::ffmpeg(
        {"-f",
         "lavfi",
         "-i",
         "testsrc2=size=1920x1080:rate=50:duration=" + std::to_string(streamSeconds),
         "-f",
         "lavfi",
         "-i",
         "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(streamSeconds),
         "-c:v",
         "libx264",
         "-preset",
         "veryfast",
         "-tune",
         "zerolatency",
         "-b:v",
         "8M",
         "-g",
         "50",
         "-pix_fmt",
         "yuv420p",
         "-c:a",
         "aac",
         "-ac",
         "2",
         "-f",
         "mpegts",
         path.string()});
    return path;
  }();
  return file;
}

void BM_NetworkReceiver1080p50AgainstFFmpeg(benchmark::State& state) {
  const auto& file = stream1080p50();
  if (!std::filesystem::exists(file)) {
    state.SkipWithError("ffmpeg could not make the stream");
    return;
  }
  double ratio = 0, ours = 0, theirs = 0;
  for (auto _ : state) {
    // ffmpeg's own decoding of the file, as fast as it goes.
    const double childrenBefore = processSeconds(RUSAGE_CHILDREN);
    const pid_t decoder = spawn({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i",
                                 file.string(), "-f", "null", "-"});
    int status = 0;
    ::waitpid(decoder, &status, 0);
    theirs = (processSeconds(RUSAGE_CHILDREN) - childrenBefore) / streamSeconds;

    // The same file sent in real time by an SRT caller to a shared listener.
    const int port = freeUDPPort();
    auto listener = std::make_shared<VorlanticSRTSharedListener>(port, "bench", std::nullopt, 120);
    auto receiver = VorlanticNetworkReceiver::make(listener, 48000);
    std::mutex lock;
    std::condition_variable ended;
    bool hasEnded = false;
    std::atomic<int> pictures{0};
    receiver->setVideoHandler([&](const VorlanticNetworkReceiverVideoFrame&) { ++pictures; });
    receiver->setAudioHandler([](const VorlanticNetworkReceiverAudioBlock&) {});
    receiver->setEndHandler([&](const SystemError*) {
      std::lock_guard guard(lock);
      hasEnded = true;
      ended.notify_all();
    });
    receiver->setReadTimeout(1.0);
    const double selfBefore = processSeconds(RUSAGE_SELF);
    receiver->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the port opens
    const pid_t sender = spawn(
        {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-i", file.string(),
         "-c", "copy", "-f", "mpegts",
         "srt://127.0.0.1:" + std::to_string(port) + "?mode=caller&streamid=bench&latency=120000"});
    ::waitpid(sender, &status, 0);
    {
      std::unique_lock guard(lock);
      ended.wait_for(guard, std::chrono::seconds(10), [&] { return hasEnded; });
    }
    receiver->cancel();
    ours = (processSeconds(RUSAGE_SELF) - selfBefore) / streamSeconds;
    ratio = theirs > 0 ? ours / theirs : 0;
    state.counters["pictures"] = pictures.load();
  }
  state.counters["receiver_cpu_s_per_s"] = ours;
  state.counters["ffmpeg_cpu_s_per_s"] = theirs;
  state.counters["ratio"] = ratio;
  state.counters["target_ratio"] = 1.3;
}
BENCHMARK(BM_NetworkReceiver1080p50AgainstFFmpeg)->Iterations(1)->Unit(benchmark::kSecond);

void BM_NetworkSessionWorkPerPicture(benchmark::State& state) {
  NetworkInputSettings settings = NetworkInputSettings::new_(NetworkInputTransport::rtmp);
  settings.port = 19350;
  settings.streamKey = "bench";
  ShowInput input;
  input.id = Uuid::random();
  input.name = "Bench";
  input.source = settings;
  auto hub = LiveVideoFrameStore::make();
  auto session = OperatorNetworkSourceSession::make({input,
                                                     hub,
                                                     {},
                                                     [](const OperatorSourceLifecycleState&) {},
                                                     SourceDelayProofConfiguration::default_(),
                                                     {},
                                                     [](JournalLevel, std::string) {},
                                                     {},
                                                     {}});
  if (!session->prepareForMeasurement()) {
    state.SkipWithError("no delay line");
    return;
  }
  session->receivedForMeasurement(
      VorlanticNetworkReceiverStreamInfo{"h264", 1920, 1080, 50, "aac", 48000, 2}, settings);
  VorlanticNetworkReceiverVideoFrame frame{*PixelBuffer::make(1920, 1080), 0, 0};
  double worst = 0, total = 0;
  std::int64_t count = 0;
  for (auto _ : state) {
    // Pictures arrive at their own pace, 20 ms apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    frame.arrivalHostNanoseconds = static_cast<std::int64_t>(hostClockNanoseconds());
    frame.presentationNanoseconds = frame.arrivalHostNanoseconds;
    const double before = threadSeconds();
    session->receivedForMeasurement(frame, settings);
    const double spent = threadSeconds() - before;
    state.SetIterationTime(spent);
    total += spent;
    worst = std::max(worst, spent);
    ++count;
  }
  session->stop();
  const double mean = count > 0 ? total / static_cast<double>(count) : 0;
  state.counters["mean_share_of_20ms_percent"] = mean / 0.020 * 100;
  state.counters["worst_share_of_20ms_percent"] = worst / 0.020 * 100;
  state.counters["target_percent"] = 0.5;
}
BENCHMARK(BM_NetworkSessionWorkPerPicture)
    ->Iterations(250)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

std::vector<std::string> sixteenStreamIDs() {
  std::vector<std::string> ids;
  for (int i = 0; i < 16; ++i) ids.push_back("camera-" + std::to_string(i) + "-on-stage-left");
  return ids;
}

void BM_SRTAcceptHookRouteLookup(benchmark::State& state) {
  const int port = freeUDPPort();
  std::vector<std::unique_ptr<VorlanticSRTSharedListener>> inputs;
  const auto ids = sixteenStreamIDs();
  for (const auto& id : ids) {
    inputs.push_back(std::make_unique<VorlanticSRTSharedListener>(port, id, std::nullopt, 120));
    inputs.back()->claimRoute();
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        VorlanticSRTSharedListener::routeLookupForMeasurement(port, ids[i++ % ids.size()]));
  }
}
BENCHMARK(BM_SRTAcceptHookRouteLookup);

void BM_StdMapLookupOfTheSameIDs(benchmark::State& state) {
  const auto ids = sixteenStreamIDs();
  std::map<std::string, int> map;
  for (std::size_t k = 0; k < ids.size(); ++k) map.emplace(ids[k], static_cast<int>(k));
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(map.find(ids[i++ % ids.size()]));
}
BENCHMARK(BM_StdMapLookupOfTheSameIDs);

}  // namespace
}  // namespace vorlantic
