// Input recording and the recordings' review, each beside its yardstick in the same run:
// the WAV writer and ten sound-only recorders beside the ffmpeg program writing the same
// PCM to WAV, the export of a 60 s piece beside `ffmpeg -ss … -t … -c copy`, and the
// folder scan beside a plain listing with stat. Run pinned:
//   taskset -c 0,1 build-rel/bench/vorlantic_outputs_bench --benchmark_filter=Recording
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/program_audio_queue.h"
#include "outputs/recording/cut_mark_folder_scan.h"
#include "outputs/recording/cut_piece_exporter.h"
#include "outputs/recording/input_recorder.h"
#include "outputs/recording/wav_file_writer.h"
#include "platform/serial_queue.h"
#include "platform/testing/allocation_counter.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;

constexpr int rate = 48000;
constexpr int blockFrames = 480;  // 10 ms
constexpr double quantumSeconds = 0.010;

fs::path benchFolder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("vorlantic-bench-" + name);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directories(folder);
  return folder;
}

std::vector<float> tone(std::size_t frames) {
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i)
    samples[i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / rate);
  return samples;
}

void BM_RecordingWAVWriterBlock(benchmark::State& state) {
  const fs::path folder = benchFolder("wav");
  const std::vector<float> left = tone(blockFrames);
  const std::vector<float> right = tone(blockFrames);
  auto writer = std::make_unique<WAVFileWriter>(folder / "Mic.wav", rate, 1.0,
                                                WAVFileWriter::inputRecordingRIFFDataLimit);
  std::int64_t frame = 0;
  for (auto _ : state) {
    writer->appendAudio(left, right, frame);
    frame += blockFrames;
    // A long run stays within the RIFF limit.
    if (frame > std::int64_t{rate} * 3000) {
      state.PauseTiming();
      writer->finish();
      writer = std::make_unique<WAVFileWriter>(folder / "Mic.wav", rate, 1.0,
                                               WAVFileWriter::inputRecordingRIFFDataLimit);
      frame = 0;
      state.ResumeTiming();
    }
  }
  state.counters["share_of_quantum"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * quantumSeconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  writer->finish();
  fs::remove_all(folder);
}
BENCHMARK(BM_RecordingWAVWriterBlock);

// Ten sound-only inputs recorded for 3 s of real time: every 10 ms a block of each input
// is queued as the audio worker would, and each recorder's own 5 ms timer drains it. The
// process's CPU time over the run, as a share of one core, is what the ten recorders cost
// (the feeding sleeps); allocations are those of the recorders' threads per block.
double processSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_RecordingTenSoundOnlyRecorders(benchmark::State& state) {
  const fs::path folder = benchFolder("ten");
  const std::vector<float> samples = tone(blockFrames);
  constexpr int quanta = 300;
  for (auto _ : state) {
    std::vector<std::shared_ptr<ProgramAudioQueue>> queues;
    std::vector<std::shared_ptr<InputRecorder>> recorders;
    for (int i = 0; i < 10; ++i) {
      InputRecorder::Configuration configuration;
      configuration.inputID = Uuid::random();
      configuration.inputName = "Mic " + std::to_string(i + 1);
      configuration.folder = folder;
      configuration.recordsSound = true;
      configuration.sampleRate = rate;
      queues.push_back(std::make_shared<ProgramAudioQueue>(1024, 256));
      recorders.push_back(std::make_shared<InputRecorder>(
          configuration, nullptr, queues.back(), [] { return std::optional<std::int64_t>(0); },
          [](JournalLevel, std::string) {}));
      (void)recorders.back()->start();
    }
    const auto threadAllocations = [&recorders] {
      std::vector<std::uint64_t> counts;
      for (auto& recorder : recorders)
        counts.push_back(
            recorder->queue().sync([] { return AllocationCounter::threadAllocations(); }));
      return counts;
    };
    const auto since = [](const std::vector<std::uint64_t>& later,
                          const std::vector<std::uint64_t>& earlier) {
      std::uint64_t total = 0;
      for (std::size_t i = 0; i < later.size(); ++i) total += later[i] - earlier[i];
      return total;
    };
    // The first second opens each file and says once what sound came before the start;
    // the blocks after it are what the recorders do per block.
    constexpr int firstSecond = 100;
    const std::vector<std::uint64_t> atStart = threadAllocations();
    std::vector<std::uint64_t> afterFirstSecond;
    const double cpuStart = processSeconds();
    auto deadline = std::chrono::steady_clock::now();
    for (int q = 0; q < quanta; ++q) {
      if (q == firstSecond) afterFirstSecond = threadAllocations();
      for (auto& queue : queues)
        queue->enqueue(samples, samples, std::int64_t{q} * blockFrames, false);
      deadline += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(deadline);
    }
    const double cpu = processSeconds() - cpuStart;
    const std::vector<std::uint64_t> atEnd = threadAllocations();
    state.counters["cpu_share_of_core"] = cpu / (quanta * quantumSeconds);
    state.counters["allocations_first_second"] =
        static_cast<double>(since(afterFirstSecond, atStart)) / 10.0;
    state.counters["allocations_per_block"] =
        static_cast<double>(since(atEnd, afterFirstSecond)) / (10.0 * (quanta - firstSecond));
    for (auto& recorder : recorders) {
      std::atomic<bool> done{false};
      recorder->stop([&](std::vector<fs::path>) { done = true; });
      while (!done) std::this_thread::yield();
    }
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_RecordingTenSoundOnlyRecorders)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same 60 s of PCM, ours block by block and the ffmpeg program from a pipe.
void BM_RecordingWAVSixtySecondsOurs(benchmark::State& state) {
  const fs::path folder = benchFolder("wav60");
  const std::vector<float> samples = tone(blockFrames);
  for (auto _ : state) {
    WAVFileWriter writer(folder / "Mic.wav", rate, 1.0, WAVFileWriter::inputRecordingRIFFDataLimit);
    for (std::int64_t frame = 0; frame < 60 * rate; frame += blockFrames)
      writer.appendAudio(samples, samples, frame);
    writer.finish();
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_RecordingWAVSixtySecondsOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecordingWAVSixtySecondsFFmpeg(benchmark::State& state) {
  const fs::path folder = benchFolder("wav60-ffmpeg");
  std::vector<float> interleaved(std::size_t{2} * 60 * rate);
  const std::vector<float> samples = tone(blockFrames);
  for (std::size_t i = 0; i < interleaved.size() / 2; ++i)
    interleaved[2 * i] = interleaved[2 * i + 1] = samples[i % blockFrames];
  const std::string command =
      "ffmpeg -v error -y -f f32le -ar 48000 -ac 2 -i pipe:0 -c:a "
      "pcm_s24le '" +
      (folder / "Mic.wav").string() + "'";
  for (auto _ : state) {
    std::FILE* pipe = ::popen(command.c_str(), "w");
    std::fwrite(interleaved.data(), sizeof(float), interleaved.size(), pipe);
    ::pclose(pipe);
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_RecordingWAVSixtySecondsFFmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 70 s 1080p50 H.264 recording with 2 s GOPs and 24-bit sound, made once.
const fs::path& exportRecording() {
  static const fs::path movie = [] {
    const fs::path folder = benchFolder("export-source");
    const fs::path file = folder / "Show.mov";
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=50 -f lavfi -i "
        "sine=sample_rate=48000 -t 70 -c:v libx264 -preset ultrafast -b:v 8M -g 100 -bf 0 "
        "-pix_fmt yuv420p -c:a pcm_s24le -ac 2 -movflags +frag_keyframe+empty_moov "
        "-frag_duration 1000000 '" +
        file.string() + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "no export source\n");
    return file;
  }();
  return movie;
}

void BM_RecordingExportSixtySecondPiece(benchmark::State& state) {
  const fs::path& movie = exportRecording();
  const fs::path out = benchFolder("export-ours");
  std::atomic<bool> cancelled{false};
  for (auto _ : state) {
    const auto written =
        CutPieceExporter::export_(movie, {{1, 5.0, 65.0}}, out, nullptr, cancelled);
    state.PauseTiming();
    for (const auto& file : written) fs::remove(file);
    state.ResumeTiming();
  }
  state.counters["times_real_time"] = benchmark::Counter(
      60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  fs::remove_all(out);
}
BENCHMARK(BM_RecordingExportSixtySecondPiece)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecordingExportSixtySecondPieceFFmpeg(benchmark::State& state) {
  const fs::path& movie = exportRecording();
  const fs::path out = benchFolder("export-ffmpeg");
  const std::string command = "ffmpeg -v error -y -ss 5 -t 60 -i '" + movie.string() +
                              "' -map 0 -c copy '" + (out / "piece.mov").string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  }
  state.counters["times_real_time"] = benchmark::Counter(
      60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  fs::remove_all(out);
}
BENCHMARK(BM_RecordingExportSixtySecondPieceFFmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1000 movies, each with its sidecar (the scan opens no movie, so they are small files).
const fs::path& scanFolder() {
  static const fs::path folder = [] {
    const fs::path made = benchFolder("scan");
    for (int i = 0; i < 1000; ++i) {
      const std::string base = "Show " + std::to_string(i);
      std::ofstream(made / (base + ".mov")) << "movie";
      RecordingCutMarks marks(base + ".mov");
      marks.add(10);
      marks.add(20);
      std::ofstream(made / (base + ".cutmarks.json")) << RecordingCutMarks::encode(marks);
    }
    return made;
  }();
  return folder;
}

void BM_RecordingFolderScan(benchmark::State& state) {
  const fs::path& folder = scanFolder();
  for (auto _ : state) benchmark::DoNotOptimize(CutMarkFolderScan::recordings(folder));
}
BENCHMARK(BM_RecordingFolderScan)->Unit(benchmark::kMillisecond);

void BM_RecordingFolderListingWithStat(benchmark::State& state) {
  const fs::path& folder = scanFolder();
  for (auto _ : state) {
    std::size_t found = 0;
    DIR* dir = ::opendir(folder.c_str());
    while (dirent* entry = ::readdir(dir)) {
      struct stat info {};
      if (::stat((folder / entry->d_name).c_str(), &info) == 0) ++found;
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_RecordingFolderListingWithStat)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlantic
