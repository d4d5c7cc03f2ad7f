// The stream engine at 1080p50 and 720p50. Run pinned:
//   taskset -c 0,1 build-rel/bench/vorlantic_outputs_bench --benchmark_filter=Stream
// A drain pass of the worker with two encoder groups (its heap allocations counted on its
// thread by the testing library's operator new), and a whole stream fed through a Program tap to
// three loopback receivers beside the ffmpeg program making the same renditions for the same
// receivers.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/program_audio_tap.h"
#include "audio/program_audio_queue.h"
#include "outputs/program/live_output_registry.h"
#include "outputs/streaming/stream_output_controller.h"
#include "outputs/streaming/stream_output_worker.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"
#include "platform/testing/allocation_counter.h"
#include "video/program/program_output_tap.h"

extern char** environ;

namespace vorlantic {
namespace stream_bench {

using namespace std::chrono_literals;

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double processSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Eight different pictures, so that the encoders see motion.
std::vector<PixelBuffer> pictures(int width, int height) {
  std::vector<PixelBuffer> made;
  std::minstd_rand random(5);
  for (int f = 0; f < 8; ++f) {
    PixelBuffer picture = *PixelBuffer::make(width, height);
    std::uint8_t* data = picture.mutableData();
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = data + static_cast<std::size_t>(y) * picture.bytesPerRow() + x * 4;
        const int shift = f * 24;
        p[0] = static_cast<std::uint8_t>((x + shift) ^ y);
        p[1] = static_cast<std::uint8_t>((y + shift) / 4 + (random() & 7));
        p[2] = static_cast<std::uint8_t>((x + y + shift) / 8);
        p[3] = 255;
      }
    made.push_back(std::move(picture));
  }
  return made;
}

StreamEncoderGroupSpec groupSpec(StreamEncoderGroupKey key, int width, int height,
                                 StreamPicture picture, int kilobits,
                                 std::vector<StreamDestinationCredentials> destinations = {}) {
  StreamEncoderGroupSpec spec;
  spec.key = key;
  spec.video.width = width;
  spec.video.height = height;
  spec.video.frameRate = FrameRate{50, 1};
  spec.video.bitrateKilobitsPerSecond = kilobits;
  spec.video.keyframeIntervalSeconds = 2.0;
  spec.video.picture = picture;
  spec.audio = ProgramAudioEncoderSettings{48000, 160};
  spec.destinations = std::move(destinations);
  return spec;
}

// One pass that takes a Program frame and the two 10 ms blocks of sound of its 20 ms,
// into a shared 1080p group and an own 720×1280 portrait-fitted one.
void BM_StreamDrainPass_1080p50_TwoGroups(benchmark::State& state) {
  auto videoQueue = std::make_shared<ProgramVideoQueue>(3);
  auto audioQueue = std::make_shared<ProgramAudioQueue>(480, 64);
  StreamOutputWorker worker(
      videoQueue, audioQueue,
      {groupSpec(StreamEncoderGroupKey::shared(), 1920, 1080, StreamPicture::landscape, 6000),
       groupSpec(StreamEncoderGroupKey::destination(Uuid::random()), 720, 1280,
                 StreamPicture::portraitFitted, 3000)});
  const auto frames = pictures(1920, 1080);
  std::vector<float> left(480), right(480);
  std::int64_t frame = 0;
  std::uint64_t counted = 0;
  double cpu = 0;
  const auto feed = [&] {
    {
      std::lock_guard guard(videoQueue->lock());
      videoQueue->enqueue(ProgramVideoFrame{
          frames[static_cast<std::size_t>(frame) % frames.size()],
          MediaSampleTiming{MediaTimestamp(frame * 20'000'000), MediaDuration(20'000'000),
                            static_cast<std::uint64_t>(frame)}});
    }
    for (int block = 0; block < (state.range(0) != 0 ? 2 : 0); ++block) {
      for (std::size_t i = 0; i < 480; ++i)
        left[i] = right[i] = static_cast<float>(
            0.2 *
            std::sin(static_cast<double>((frame * 2 + block) * 480 + static_cast<std::int64_t>(i)) *
                     0.0576));
      audioQueue->enqueue(left, right, (frame * 2 + block) * 480, false);
    }
    ++frame;
  };
  // The groups encode on their own queues; give them their frame's time.
  const auto settle = [&] {
    for (const auto& group : worker.groups()) group->waitForQueue();
  };
  // The first passes make the buffers and slots that every later pass reuses.
  for (int pass = 0; pass < 50; ++pass) {
    feed();
    worker.drain();
    settle();
  }
  for (auto _ : state) {
    state.PauseTiming();
    feed();
    state.ResumeTiming();
    const AllocationCounter counter;
    const double started = threadSeconds();
    worker.drain();
    cpu += threadSeconds() - started;
    counted += counter.allocations();
    state.PauseTiming();
    settle();
    state.ResumeTiming();
  }
  const auto passes = static_cast<double>(state.iterations());
  state.counters["allocationsPerPass"] = static_cast<double>(counted) / passes;
  state.counters["shareOf5ms"] = cpu / passes / 0.005;
  worker.stop();
}
// Argument 1: with the pass's sound; 0: the picture alone.
BENCHMARK(BM_StreamDrainPass_1080p50_TwoGroups)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(500);

// ---- a whole stream

pid_t spawn(const std::vector<std::string>& arguments, int stdinFD = -1) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFD >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdinFD, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int freePort() {
  static std::atomic<int> next{41000 + static_cast<int>(::getpid() % 2000) * 8};
  return next.fetch_add(1);
}

// Three receivers that take what comes and throw it away.
struct Receivers {
  int ports[3] = {freePort(), freePort(), freePort()};
  pid_t pids[3] = {-1, -1, -1};
  Receivers() {
    for (int i = 0; i < 3; ++i)
      pids[i] = spawn({"ffmpeg", "-v", "error", "-listen", "1", "-i",
                       "rtmp://127.0.0.1:" + std::to_string(ports[i]) + "/live/key", "-c", "copy",
                       "-f", "null", "-"});
    std::this_thread::sleep_for(700ms);  // the listeners come up
  }
  ~Receivers() {
    for (pid_t pid : pids)
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
      }
  }
  std::string url(int i) const {
    return "rtmp://127.0.0.1:" + std::to_string(ports[i]) + "/live/key";
  }
};

StreamDestination destination(const std::string& name, int port) {
  StreamDestination made;
  made.id = Uuid::random();
  made.name = name;
  made.transport = StreamDestinationProtocol::rtmp;
  made.serverURL = "rtmp://127.0.0.1:" + std::to_string(port) + "/live";
  made.streamKey = "key";
  return made;
}

constexpr double streamSeconds = 20.0;

void BM_StreamThroughProgramTap(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = width * 9 / 16;
  const int kilobits = width >= 1920 ? 6000 : 3500;
  for (auto _ : state) {
    Receivers receivers;
    auto videoTap = std::make_shared<ProgramOutputTap>();
    auto audioTap = std::make_shared<ProgramAudioTap>();
    auto registry = std::make_shared<LiveOutputRegistry>();
    auto controller = std::make_shared<StreamOutputController>(StreamKeyStore{}, registry);
    StreamOutputSettings settings;
    settings.video = OutputVideoEncodingSettings{std::nullopt, std::nullopt, kilobits, 2.0};
    settings.audio.bitrateKilobitsPerSecond = 160;
    auto portrait = destination("Portrait", receivers.ports[2]);
    portrait.encoding = StreamDestinationEncoding{
        OutputVideoEncodingSettings{720, 1280, 3000, 2.0}, StreamVideoCodecSetting::h264,
        OutputAudioEncodingSettings{160}, StreamPicture::portraitFitted};
    settings.destinations = {destination("A", receivers.ports[0]),
                             destination("B", receivers.ports[1]), portrait};
    VideoSettings canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.frameRate = FrameRate{50, 1};

    const auto frames = pictures(width, height);
    SerialQueue feed("fi.quolbaxen.Vorlantic.bench-program-feed");
    std::int64_t frame = 0;
    std::vector<float> left(480), right(480);
    ProgramAudioQueueList list;
    const std::int64_t start = 10'000'000'000;
    auto timer = feed.every(20ms, 1ms, [&] {
      videoTap->publish(
          frames[static_cast<std::size_t>(frame) % frames.size()],
          MediaSampleTiming{MediaTimestamp(start + frame * 20'000'000), MediaDuration(20'000'000),
                            static_cast<std::uint64_t>(frame)});
      for (int block = 0; block < 2; ++block) {
        const std::int64_t first = start / 1'000'000'000 * 48000 + (frame * 2 + block) * 480;
        for (std::size_t i = 0; i < 480; ++i)
          left[i] = right[i] = static_cast<float>(
              0.2 * std::sin(static_cast<double>(first + static_cast<std::int64_t>(i)) * 0.0576));
        audioTap->queues(AudioMix::master, list);
        ProgramAudioTap::write(list, left, right, first, false);
        list.clear();
      }
      ++frame;
    });
    controller->toggle(settings, canvas, 48000, videoTap, audioTap);
    MainQueue::shared().runUntil([&] { return controller->statusText() == "Streaming to 3"; }, 20s);
    MainQueue::shared().runFor(2s);  // settled
    const auto before = controller->runningWorker()->statistics();
    const std::int64_t framesBefore = frame;
    const double cpuBefore = processSeconds();
    MainQueue::shared().runFor(std::chrono::seconds(static_cast<int>(streamSeconds)));
    const double cpu = processSeconds() - cpuBefore;
    const auto after = controller->runningWorker()->statistics();
    const auto fed = static_cast<double>(frame - framesBefore);
    timer.cancel();
    feed.sync([] {});
    controller->stop();
    bool closed = false;
    controller->whenTornDown([&] { closed = true; });
    MainQueue::shared().runUntil([&] { return closed; }, 20s);

    const double lost =
        static_cast<double>((after.droppedFrameCount - before.droppedFrameCount) +
                            (after.shedEncoderFrameCount - before.shedEncoderFrameCount));
    state.counters["shareOfFrame"] = cpu / fed / 0.020;
    state.counters["lostPerMinute"] = lost / streamSeconds * 60.0;
    state.counters["status"] = controller->statusText() == "Not streaming" ? 1 : 0;
    state.SetIterationTime(cpu / fed);
  }
}
BENCHMARK(BM_StreamThroughProgramTap)
    ->Arg(1920)
    ->Arg(1280)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The ffmpeg program making the same renditions from the same raw frames for the same
// receivers: one shared encoding to two (tee), one portrait-fitted to a third.
void BM_FFmpegProgramStreamPeer(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = width * 9 / 16;
  const int kilobits = width >= 1920 ? 6000 : 3500;
  const auto frames = pictures(width, height);
  for (auto _ : state) {
    Receivers receivers;
    int pipeFDs[2];
    if (::pipe2(pipeFDs, O_CLOEXEC) != 0) {  // the child keeps only its own end
      state.SkipWithError("no pipe");
      return;
    }
    const std::string shared = std::to_string(kilobits);
    const std::string sharedMax = std::to_string(kilobits * 3 / 2);
    // The picture alone: fed sound beside a pipe, the ffmpeg program stalls here.
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string x264 =
        " -c:v libx264 -preset veryfast -profile:v high -bf 0 -g 100 "
        "-forced-idr 1 -pix_fmt yuv420p ";
    const std::string command =
        "ffmpeg -v error -f rawvideo -pix_fmt bgra -s " + size +
        " -r 50 -i - -filter_complex "
        "[0:v]split=2[a][b];[b]scale=720:-2,pad=720:1280:(ow-iw)/2:(oh-ih)/2[p] -map [a]" +
        x264 + "-b:v " + shared + "k -maxrate " + sharedMax + "k -bufsize " + sharedMax +
        "k -flags +global_header -f tee [f=flv]" + receivers.url(0) + "|[f=flv]" +
        receivers.url(1) + " -map [p]" + x264 + "-b:v 3000k -maxrate 4500k -bufsize 4500k -f flv " +
        receivers.url(2);
    std::vector<std::string> arguments;
    std::istringstream words(command);
    for (std::string word; words >> word;) arguments.push_back(word);
    const pid_t pid = spawn(arguments, pipeFDs[0]);
    ::close(pipeFDs[0]);
    const int count = static_cast<int>(streamSeconds * 50);
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    std::vector<std::uint8_t> packed(bytes);
    for (int f = 0; f < count; ++f) {
      const PixelBuffer& picture = frames[static_cast<std::size_t>(f) % frames.size()];
      for (int y = 0; y < height; ++y)
        std::memcpy(packed.data() + static_cast<std::size_t>(y) * width * 4, picture.row(y),
                    static_cast<std::size_t>(width) * 4);
      std::size_t written = 0;
      while (written < bytes) {
        const ssize_t n = ::write(pipeFDs[1], packed.data() + written, bytes - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
      }
    }
    ::close(pipeFDs[1]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    state.counters["shareOfFrame"] = cpu / count / 0.020;
    state.SetIterationTime(cpu / count);
  }
}
BENCHMARK(BM_FFmpegProgramStreamPeer)
    ->Arg(1920)
    ->Arg(1280)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace stream_bench
}  // namespace vorlantic
