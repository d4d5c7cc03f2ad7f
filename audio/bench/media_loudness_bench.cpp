#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/loudness/media_audio_file_reader.h"
#include "audio/loudness/media_loudness_analyzer.h"

namespace vorlantic::audio {
namespace {

namespace fs = std::filesystem;

// Ten minutes of 48 kHz stereo AAC, made once by FFmpeg and kept in the temporary folder.
const fs::path& tenMinuteFile() {
  static const fs::path file = [] {
    const fs::path path = fs::temp_directory_path() / "vorlantic-bench-10min-48k-stereo.m4a";
    if (!fs::exists(path)) {
      const std::string command =
          "ffmpeg -nostdin -v error -y -f lavfi -i "
          "'aevalsrc=0.3*sin(2*PI*440*t)+0.05*random(0)|0.3*sin(2*PI*660*t)+0.05*random(1)"
          ":s=48000:d=600' -c:a aac -b:a 192k '" +
          path.string() + ".part.m4a' && mv '" + path.string() + ".part.m4a' '" + path.string() +
          "'";
      if (std::system(command.c_str()) != 0) std::abort();
    }
    return path;
  }();
  return file;
}

void BM_MeasureTenMinuteAAC(benchmark::State& state) {
  const fs::path& file = tenMinuteFile();
  for (auto _ : state) {
    auto measured = MediaLoudnessAnalyzer::measure(file, [] { return false; });
    if (!measured) state.SkipWithError("not measured");
    benchmark::DoNotOptimize(measured);
  }
}
BENCHMARK(BM_MeasureTenMinuteAAC)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reader alone (demuxing, decoding and planar conversion), without the meter.
void BM_ReadTenMinuteAAC(benchmark::State& state) {
  const fs::path& file = tenMinuteFile();
  for (auto _ : state) {
    auto reader = MediaAudioFileReader::makeReader(file);
    MediaAudioSampleBuffer buffer;
    std::size_t frames = 0;
    while (reader && reader->next(buffer)) frames += buffer.frameCount;
    benchmark::DoNotOptimize(frames);
  }
}
BENCHMARK(BM_ReadTenMinuteAAC)->Unit(benchmark::kMillisecond)->Iterations(3);

// libavformat and libavcodec alone: demux and decode every frame, nothing else.
void BM_DecodeTenMinuteAACAlone(benchmark::State& state) {
  const fs::path& file = tenMinuteFile();
  for (auto _ : state) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
      state.SkipWithError("cannot open");
      break;
    }
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::int64_t samples = 0;
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) == 0) {
        while (avcodec_receive_frame(decoder, frame) == 0) {
          samples += frame->nb_samples;
          av_frame_unref(frame);
        }
      }
      av_packet_unref(packet);
    }
    avcodec_send_packet(decoder, nullptr);
    while (avcodec_receive_frame(decoder, frame) == 0) {
      samples += frame->nb_samples;
      av_frame_unref(frame);
    }
    benchmark::DoNotOptimize(samples);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
  }
}
BENCHMARK(BM_DecodeTenMinuteAACAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vorlantic::audio
