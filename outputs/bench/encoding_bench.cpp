// The program encoders at 1080p50 and 48 kHz, each beside its yardstick in the same run:
// libswscale for the picture conversion, the ffmpeg program (fed the same raw frames or
// samples through a pipe, with the same settings) for the encoders. Run pinned:
//   taskset -c 0,1 build-rel/bench/vorlantic_outputs_bench
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "outputs/encoding/aac_program_encoder.h"
#include "outputs/encoding/bgra_picture.h"
#include "outputs/encoding/h264_program_encoder.h"

namespace vorlantic {
namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr double frameSeconds = 0.020;
constexpr double blockSeconds = 0.010;

// A few different pictures so the encoders see motion, as a show gives them.
const std::vector<std::vector<std::uint8_t>>& pictures() {
  static const auto made = [] {
    std::vector<std::vector<std::uint8_t>> frames(
        8, std::vector<std::uint8_t>(std::size_t{width} * height * 4));
    std::minstd_rand random(5);
    for (std::size_t f = 0; f < frames.size(); ++f) {
      auto& p = frames[f];
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          std::uint8_t* px = p.data() + (std::size_t(y) * width + x) * 4;
          const int shift = static_cast<int>(f) * 24;
          px[0] = static_cast<std::uint8_t>((x + shift) ^ y);
          px[1] = static_cast<std::uint8_t>((y + shift) / 4 + (random() & 7));
          px[2] = static_cast<std::uint8_t>((x + y + shift) / 8);
          px[3] = 255;
        }
    }
    return frames;
  }();
  return made;
}

BGRAPictureView view(std::size_t index) {
  const auto& p = pictures()[index % pictures().size()];
  return BGRAPictureView{p.data(), width * 4, width, height};
}

void BM_ConvertBGRAToYUV420_1080p(benchmark::State& state) {
  std::vector<std::uint8_t> y(std::size_t{width} * height), cb(y.size() / 4), cr(y.size() / 4);
  const YUV420PlanesView planes{y.data(), width, cb.data(), width / 2, cr.data(), width / 2};
  std::size_t i = 0;
  for (auto _ : state) {
    convertBGRAToYUV420(view(i++), planes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ConvertBGRAToYUV420_1080p)->Unit(benchmark::kMillisecond);

void BM_SwsScaleBGRAToYUV420_1080p(benchmark::State& state) {
  SwsContext* context = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height,
                                       AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  std::vector<std::uint8_t> y(std::size_t{width} * height), cb(y.size() / 4), cr(y.size() / 4);
  std::uint8_t* destination[4] = {y.data(), cb.data(), cr.data(), nullptr};
  int destinationStrides[4] = {width, width / 2, width / 2, 0};
  std::size_t i = 0;
  for (auto _ : state) {
    const std::uint8_t* source[4] = {view(i++).data, nullptr, nullptr, nullptr};
    int sourceStrides[4] = {width * 4, 0, 0, 0};
    sws_scale(context, source, sourceStrides, 0, height, destination, destinationStrides);
    benchmark::ClobberMemory();
  }
  sws_freeContext(context);
}
BENCHMARK(BM_SwsScaleBGRAToYUV420_1080p)->Unit(benchmark::kMillisecond);

struct VideoCase {
  const char* name;
  std::uint32_t codec;
  bool latency;
  const char* cli;  // the same settings for the ffmpeg program
};
const VideoCase videoCases[] = {
    {"libx264 veryfast", fourCharacterCode("avc1"), false,
     "-c:v libx264 -preset veryfast -profile:v high -bf 0 -g 100 -forced-idr 1"},
    {"libx264 ultrafast zerolatency", fourCharacterCode("avc1"), true,
     "-c:v libx264 -preset ultrafast -tune zerolatency -profile:v high -bf 0 -g 100 -forced-idr 1"},
    {"libx265 ultrafast", fourCharacterCode("hvc1"), false,
     "-c:v libx265 -preset ultrafast -profile:v main -bf 0 -g 100 -x265-params log-level=error"},
};

void BM_EncodeFrame_1080p50(benchmark::State& state) {
  const VideoCase& c = videoCases[state.range(0)];
  state.SetLabel(c.name);
  ProgramVideoEncoderSettings settings;
  settings.width = width;
  settings.height = height;
  settings.frameRate = FrameRate{50, 1};
  settings.bitrateKilobitsPerSecond = 6000;
  settings.keyframeIntervalSeconds = 2.0;
  settings.prioritisesLatency = c.latency;
  settings.codecType = c.codec;
  H264ProgramEncoder encoder(settings);
  std::size_t bytes = 0;
  std::int64_t i = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    encoder.encode(view(static_cast<std::size_t>(i)),
                   MediaSampleTiming{MediaTimestamp(i * 20'000'000), MediaDuration(20'000'000),
                                     static_cast<std::uint64_t>(i)},
                   [&](H264ProgramEncoder::Result result) {
                     if (auto* packet = std::get_if<EncodedVideoPacket>(&result))
                       bytes += packet->data.size();
                   });
    ++i;
  }
  encoder.completeFrames();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  state.counters["shareOfFrame"] = seconds / static_cast<double>(i) / frameSeconds;
  state.counters["kbit/s"] =
      static_cast<double>(bytes) * 8 / 1000 / (static_cast<double>(i) * frameSeconds);
}
BENCHMARK(BM_EncodeFrame_1080p50)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

// The ffmpeg program encoding the same frames from a pipe; its time per frame.
void BM_FFmpegProgramEncodeFrame_1080p50(benchmark::State& state) {
  const VideoCase& c = videoCases[state.range(0)];
  state.SetLabel(c.name);
  constexpr int frames = 150;
  for (auto _ : state) {
    const std::string command =
        "ffmpeg -v error -f rawvideo -pix_fmt bgra -s 1920x1080 -r 50 -i - " + std::string(c.cli) +
        " -b:v 6000k -maxrate 9000k -bufsize 9000k -color_primaries bt709 -color_trc bt709 "
        "-colorspace bt709 -pix_fmt yuv420p -f null -";
    const auto begin = std::chrono::steady_clock::now();
    FILE* pipe = ::popen(command.c_str(), "w");
    if (pipe == nullptr) {
      state.SkipWithError("ffmpeg did not start");
      return;
    }
    for (int f = 0; f < frames; ++f)
      std::fwrite(view(static_cast<std::size_t>(f)).data, 1, std::size_t{width} * height * 4, pipe);
    ::pclose(pipe);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.SetIterationTime(seconds / frames);
    state.counters["shareOfFrame"] = seconds / frames / frameSeconds;
  }
}
BENCHMARK(BM_FFmpegProgramEncodeFrame_1080p50)
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

std::vector<float> tone(std::size_t frames, int channel) {
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i)
    samples[i] = 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * (440.0 + 110 * channel) *
                                                    static_cast<double>(i) / 48000));
  return samples;
}

void BM_AACEncode10msBlock(benchmark::State& state) {
  AACProgramEncoder encoder(ProgramAudioEncoderSettings{48000, 160});
  const auto left = tone(480 * 100, 0), right = tone(480 * 100, 1);
  std::int64_t frame = 0;
  for (auto _ : state) {
    const std::size_t at = static_cast<std::size_t>(frame % (480 * 100));
    benchmark::DoNotOptimize(
        encoder.encode(std::span(left).subspan(at, 480), std::span(right).subspan(at, 480), frame));
    frame += 480;
  }
  state.counters["shareOfQuantum"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * blockSeconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // One thread: CPU time is its time.
}
BENCHMARK(BM_AACEncode10msBlock)->Unit(benchmark::kMicrosecond);

void BM_FFmpegProgramAACEncode10msBlock(benchmark::State& state) {
  constexpr int blocks = 6000;  // one minute
  const auto left = tone(480 * 100, 0), right = tone(480 * 100, 1);
  std::vector<float> interleaved(480 * 100 * 2);
  for (std::size_t i = 0; i < left.size(); ++i)
    interleaved[2 * i] = left[i], interleaved[2 * i + 1] = right[i];
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    FILE* pipe =
        ::popen("ffmpeg -v error -f f32le -ar 48000 -ac 2 -i - -c:a aac -b:a 160k -f null -", "w");
    if (pipe == nullptr) {
      state.SkipWithError("ffmpeg did not start");
      return;
    }
    for (int b = 0; b < blocks / 100; ++b)
      std::fwrite(interleaved.data(), sizeof(float), interleaved.size(), pipe);
    ::pclose(pipe);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.SetIterationTime(seconds / blocks);
    state.counters["shareOfQuantum"] = seconds / blocks / blockSeconds;
  }
}
BENCHMARK(BM_FFmpegProgramAACEncode10msBlock)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlantic
