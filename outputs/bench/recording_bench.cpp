// The movie writer and the Program recorder at 1080p50 with 24-bit sound, beside the
// ffmpeg program writing the same pictures and sound with the same codec into a
// fragmented movie; the recorder's drain pass; streaming and recording from one tap.
//
// Run under `taskset -c 0,1` for the two-core figures and without it for all cores.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/engine/program_audio_tap.h"
#include "audio/program_audio_queue.h"
#include "outputs/recording/movie_file_writer.h"
#include "outputs/recording/program_recorder.h"
#include "outputs/streaming/stream_output_worker.h"
#include "platform/serial_queue.h"
#include "platform/testing/allocation_counter.h"
#include "platform/uuid.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {
namespace recording_bench {

using Clock = std::chrono::steady_clock;
constexpr int pictures = 100;
constexpr double frameMilliseconds = 20.0;

const RecordingVideoCodec codecs[] = {RecordingVideoCodec::h264, RecordingVideoCodec::hevc,
                                      RecordingVideoCodec::proRes422Proxy,
                                      RecordingVideoCodec::proRes422HQ};

std::filesystem::path scratchFolder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path made = std::filesystem::temp_directory_path() /
                                 ("vorlantic-recording-bench-" + Uuid::random().string());
    std::filesystem::create_directories(made);
    return made;
  }();
  return folder;
}

// Eight pictures of a bar moving over a gradient, the same bytes for both writers.
const std::vector<PixelBuffer>& program(int width, int height) {
  static std::map<std::pair<int, int>, std::vector<PixelBuffer>> made;
  auto& frames = made[{width, height}];
  if (!frames.empty()) return frames;
  for (int f = 0; f < 8; ++f) {
    PixelBuffer buffer = *PixelBuffer::make(width, height);
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = buffer.mutableRow(y);
      for (int x = 0; x < width; ++x) {
        const bool bar = (x - f * 37) % width < width / 10 && x >= f * 37;
        row[x * 4] = bar ? 30 : static_cast<std::uint8_t>(x * 255 / width);
        row[x * 4 + 1] = bar ? 200 : static_cast<std::uint8_t>(y * 255 / height);
        row[x * 4 + 2] = bar ? 240 : 90;
        row[x * 4 + 3] = 255;
      }
    }
    buffer.publish();
    frames.push_back(buffer);
  }
  return frames;
}

MovieFileWriter::FinishOutcome finish(MovieFileWriter& writer) {
  std::mutex lock;
  std::condition_variable done;
  std::optional<MovieFileWriter::FinishOutcome> outcome;
  writer.finish([&](MovieFileWriter::FinishOutcome result) {
    std::lock_guard guard(lock);
    outcome = std::move(result);
    done.notify_all();
  });
  std::unique_lock guard(lock);
  done.wait(guard, [&] { return outcome.has_value(); });
  return *outcome;
}

MovieVideoTrackFormat format1080(RecordingVideoCodec codec) {
  return MovieVideoTrackFormat{
      1920, 1080, codec, 20000, 2.0, 50.0, movie32BGRAPixelFormat, std::nullopt, std::nullopt};
}

// Per picture, as fast as the writer takes them (its queue full: wait), then a paced
// run of 10 s at 50 pictures a second whose drops give the drops per minute.
void BM_MovieWriter1080p50(benchmark::State& state) {
  const RecordingVideoCodec codec = codecs[state.range(0)];
  const auto& frames = program(1920, 1080);
  const std::vector<float> sound(960, 0.25f);
  const auto movie = scratchFolder() / "writer.mov";
  for (auto _ : state) {
    MovieFileWriter writer(movie, format1080(codec), MovieAudioTrackFormat{48000}, 10);
    writer.startWriting();
    const auto start = Clock::now();
    for (int i = 0; i < pictures; ++i) {
      while (!writer.isVideoReadyForMoreMediaData())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      writer.appendVideo(frames[static_cast<std::size_t>(i % 8)], std::int64_t{i} * 20'000'000);
      writer.appendAudio(sound, sound, std::int64_t{i} * 960);
    }
    finish(writer);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count() / pictures);
  }
  int dropped = 0;
  {
    MovieFileWriter writer(movie, format1080(codec), MovieAudioTrackFormat{48000}, 10);
    writer.startWriting();
    const auto start = Clock::now();
    for (int i = 0; i < 500; ++i) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * i));
      if (writer.appendVideo(frames[static_cast<std::size_t>(i % 8)],
                             std::int64_t{i} * 20'000'000) !=
          MovieFileWriter::AppendOutcome::appended)
        ++dropped;
      writer.appendAudio(sound, sound, std::int64_t{i} * 960);
    }
    finish(writer);
  }
  state.counters["dropped_per_minute"] = dropped * 6;
  state.SetLabel(std::string(toString(codec)));
}
BENCHMARK(BM_MovieWriter1080p50)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// The ffmpeg program with the same codec, fed the same raw BGRA pictures through a pipe
// and the PCM from a file, into the same fragmented movie.
void BM_FFmpegCLIMovie1080p50(benchmark::State& state) {
  const RecordingVideoCodec codec = codecs[state.range(0)];
  const auto& frames = program(1920, 1080);
  const auto sound = scratchFolder() / "sound.s24le";
  {
    std::ofstream out(sound, std::ios::binary);
    const std::vector<char> bytes(static_cast<std::size_t>(pictures) * 960 * 6, 0);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const char* video =
      codec == RecordingVideoCodec::h264
          ? "-c:v libx264 -preset veryfast -profile:v high -bf 0 -b:v 20M"
      : codec == RecordingVideoCodec::hevc
          ? "-c:v libx265 -preset ultrafast -tag:v hvc1 -b:v 20M -x265-params log-level=error"
      : codec == RecordingVideoCodec::proRes422Proxy ? "-c:v prores_aw -profile:v 0"
                                                     : "-c:v prores_aw -profile:v 3";
  const std::string pix = codec == RecordingVideoCodec::h264 || codec == RecordingVideoCodec::hevc
                              ? "-pix_fmt yuv420p"
                              : "-pix_fmt yuv422p10le";
  const std::string command =
      "ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s 1920x1080 -r 50 -i - -f s24le -ar 48000 "
      "-ac 2 -i '" +
      sound.string() + "' " + video + " " + pix +
      " -c:a pcm_s24le -movflags +empty_moov+delay_moov -frag_duration 1000000 -f mov '" +
      (scratchFolder() / "peer.mov").string() + "'";
  for (auto _ : state) {
    const auto start = Clock::now();
    FILE* pipe = ::popen(command.c_str(), "w");
    if (pipe == nullptr) {
      state.SkipWithError("ffmpeg could not be started");
      return;
    }
    for (int i = 0; i < pictures; ++i) {
      const PixelBuffer& frame = frames[static_cast<std::size_t>(i % 8)];
      for (int y = 0; y < frame.height(); ++y)
        std::fwrite(frame.row(y), 1, static_cast<std::size_t>(frame.width()) * 4, pipe);
    }
    ::pclose(pipe);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count() / pictures);
  }
  state.SetLabel(std::string(toString(codec)));
}
BENCHMARK(BM_FFmpegCLIMovie1080p50)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

VideoSettings canvas(int width, int height) {
  VideoSettings video;
  video.width = width;
  video.height = height;
  video.frameRate = FrameRate{50, 1};
  return video;
}

void writeSound(ProgramAudioTap& tap, std::int64_t frame) {
  static const std::vector<float> block(480, 0.25f);
  ProgramAudioQueueList queues;
  tap.queues(AudioMix::master, queues);
  ProgramAudioTap::write(queues, block, block, frame, false);
  ProgramAudioTap::write(queues, block, block, frame + 480, false);
  queues.clear();
}

// Stops the recording and waits for its file to be finished.
void stopAndWait(ProgramRecorder& recorder) {
  bool stopped = false;
  std::mutex lock;
  std::condition_variable done;
  recorder.stop([&](std::optional<std::filesystem::path>) {
    std::lock_guard guard(lock);
    stopped = true;
    done.notify_all();
  });
  std::unique_lock guard(lock);
  done.wait(guard, [&] { return stopped; });
}

// One drain pass of a 1080p50 h264 recording at the pace of Program: its time as a share
// of the 5 ms timer and what it allocates (nothing).
void BM_RecorderDrainPass(benchmark::State& state) {
  auto videoTap = std::make_shared<ProgramOutputTap>();
  auto audioTap = std::make_shared<ProgramAudioTap>();
  RecordingOutputSettings settings;
  settings.folderPath = scratchFolder().string();
  settings.codec = RecordingVideoCodec::h264;
  auto recorder = std::make_shared<ProgramRecorder>(settings, scratchFolder(), "Bench",
                                                    canvas(1920, 1080), 48000, videoTap, audioTap,
                                                    std::chrono::system_clock::now());
  recorder->start();
  const auto& frames = program(1920, 1080);
  std::uint64_t allocations = 0;
  std::int64_t passes = 0;
  const auto start = Clock::now();
  std::int64_t i = 0;
  for (auto _ : state) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * i));
    MediaSampleTiming timing;
    timing.presentationTime = MediaTimestamp(1'000'000'000 + i * 20'000'000);
    videoTap->publish(frames[static_cast<std::size_t>(i % 8)], timing);
    writeSound(*audioTap, 48000 + i * 960);
    const double seconds = recorder->queue().sync([&] {
      AllocationCounter counter;
      const auto begin = Clock::now();
      recorder->drain();
      const double took = std::chrono::duration<double>(Clock::now() - begin).count();
      allocations += counter.allocations();
      return took;
    });
    state.SetIterationTime(seconds);
    ++passes;
    ++i;
  }
  stopAndWait(*recorder);
  state.counters["allocations_per_pass"] =
      static_cast<double>(allocations) / static_cast<double>(std::max<std::int64_t>(1, passes));
  const ProgramRecorderStatistics statistics = recorder->statistics();
  state.counters["dropped"] = static_cast<double>(statistics.droppedFrameCount);
}
BENCHMARK(BM_RecorderDrainPass)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

struct NullTransport final : StreamTransport {
  void connect(const VorlanticStreamTransportConfiguration&) override { connected = true; }
  bool isConnected() const override { return connected; }
  void writeVideoPacket(std::span<const std::uint8_t> data, std::int64_t, std::int64_t,
                        bool) override {
    bytes += static_cast<std::int64_t>(data.size());
  }
  void writeAudioPacket(std::span<const std::uint8_t> data, std::int64_t) override {
    bytes += static_cast<std::int64_t>(data.size());
  }
  std::int64_t writtenByteCount() const override { return bytes; }
  void cancel() override {}
  void close() override { connected = false; }
  std::atomic<bool> connected{false};
  std::atomic<std::int64_t> bytes{0};
};

// Program at 50 frames a second for 20 s into one tap, taken by a stream (H.264 at the
// canvas size, sent nowhere) and by a recording (H.264 at the canvas size): the pictures
// each lost, per minute.
void BM_StreamAndRecordingFromOneTap(benchmark::State& state) {
  const int height = static_cast<int>(state.range(0));
  const int width = height * 16 / 9;
  for (auto _ : state) {
    auto videoTap = std::make_shared<ProgramOutputTap>();
    auto audioTap = std::make_shared<ProgramAudioTap>();
    const ProgramOutputTap::Attachment stream = videoTap->attach(3);
    auto streamSound = std::make_shared<ProgramAudioQueue>(480, 64);
    audioTap->register_(Uuid::random(), AudioMix::master, streamSound);
    StreamEncoderGroupSpec spec;
    spec.video.width = width;
    spec.video.height = height;
    spec.video.frameRate = FrameRate{50, 1};
    spec.video.bitrateKilobitsPerSecond = height >= 1080 ? 6000 : 4500;
    spec.video.keyframeIntervalSeconds = 2.0;
    spec.audio = ProgramAudioEncoderSettings{48000, 160};
    StreamDestination destination;
    destination.id = Uuid::random();
    destination.name = "Nowhere";
    destination.transport = StreamDestinationProtocol::rtmp;
    destination.serverURL = "rtmp://127.0.0.1/live";
    spec.destinations = {StreamDestinationCredentials{destination, "key"}};
    auto worker = std::make_shared<StreamOutputWorker>(
        stream.queue, streamSound, std::vector<StreamEncoderGroupSpec>{spec},
        [](const std::string&, const std::string&, const std::string&, std::int64_t) {
          return std::make_unique<NullTransport>();
        });
    worker->start();

    RecordingOutputSettings settings;
    settings.folderPath = scratchFolder().string();
    settings.codec = RecordingVideoCodec::h264;
    auto recorder = std::make_shared<ProgramRecorder>(settings, scratchFolder(), "Both",
                                                      canvas(width, height), 48000, videoTap,
                                                      audioTap, std::chrono::system_clock::now());
    recorder->start();
    const auto& frames = program(width, height);
    const auto start = Clock::now();
    constexpr int seconds = 20;
    for (std::int64_t i = 0; i < seconds * 50; ++i) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * i));
      MediaSampleTiming timing;
      timing.presentationTime = MediaTimestamp(1'000'000'000 + i * 20'000'000);
      videoTap->publish(frames[static_cast<std::size_t>(i % 8)], timing);
      writeSound(*audioTap, 48000 + i * 960);
    }
    const ProgramRecorderStatistics recorded = recorder->statistics();
    const StreamOutputStatistics streamed = worker->statistics();
    stopAndWait(*recorder);
    worker->stop();
    videoTap->detach(stream.id);
    const double perMinute = 60.0 / seconds;
    state.counters["recording_lost_per_minute"] =
        static_cast<double>(recorded.droppedFrameCount + recorded.evictedFrameCount) * perMinute;
    state.counters["stream_lost_per_minute"] =
        static_cast<double>(streamed.droppedFrameCount) * perMinute;  // its queue's evictions
  }
}
BENCHMARK(BM_StreamAndRecordingFromOneTap)
    ->Arg(720)
    ->Arg(1080)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace recording_bench
}  // namespace vorlantic
