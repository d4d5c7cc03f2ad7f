// Media reading, crossfade mixing and image previews, each beside the bare work it
// stands on: libavcodec + sws_scale, one full-canvas composite, a full-size decode.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sources/bench/source_bench_support.h"
#include "sources/image/image_first_picture.h"
#include "sources/media/media_crossfade.h"
#include "sources/media/media_file_reader.h"
#include "sources/media/media_picture_conversion.h"
#include "video/program/program_compositor.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace vorlantic {
namespace {

namespace fs = std::filesystem;

using source_bench::ffmpeg;

const fs::path& folder() {
  static const fs::path path = source_bench::benchFolder("media");
  return path;
}

// Two seconds of 1080p50 H.264.
const fs::path& movie() {
  static const fs::path file = [] {
    const fs::path f = folder() / "1080p50.mp4";
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=50:duration=2", "-c:v", "libx264",
            "-preset", "veryfast", "-pix_fmt", "yuv420p", f.string()});
    return f;
  }();
  return file;
}

// A 24-megapixel photograph-sized JPEG.
const fs::path& photo() {
  static const fs::path file = source_bench::photoJPEG(folder());
  return file;
}

constexpr double framePeriod50 = 1.0 / 50;

void BM_ReadMovieIntoPooledBGRA(benchmark::State& state) {
  movie();  // made outside the timing
  std::int64_t pictures = 0;
  for (auto _ : state) {
    auto reader = MediaFileReader::makeReader(movie(), MediaTrackType::video, 0);
    while (auto sample = reader->next())
      if (std::holds_alternative<MediaReaderPicture>(*sample)) ++pictures;
  }
  state.SetItemsProcessed(pictures);
  state.counters["pictures"] =
      benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReadMovieIntoPooledBGRA)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Argument bits: 1 accurate rounding, 2 full chroma interpolation (the reader has both).
void BM_BareDecodeAndScale(benchmark::State& state) {
  const int flags = SWS_BILINEAR | (state.range(0) & 1 ? SWS_ACCURATE_RND : 0) |
                    (state.range(0) & 2 ? SWS_FULL_CHR_H_INT : 0);
  movie();
  std::int64_t pictures = 0;
  for (auto _ : state) {
    AVFormatContext* format = nullptr;
    avformat_open_input(&format, movie().c_str(), nullptr, nullptr);
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[index]->codecpar);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "threads", "auto", 0);  // as the reader decodes
    avcodec_open2(context, codec, &options);
    av_dict_free(&options);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(context->width) * context->height * 4);
    auto drain = [&] {
      while (avcodec_receive_frame(context, frame) >= 0) {
        scaler = sws_getCachedContext(
            scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
            frame->width, frame->height, AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
        std::uint8_t* planes[1] = {out.data()};
        const int strides[1] = {frame->width * 4};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        benchmark::DoNotOptimize(out.data());
        ++pictures;
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index) avcodec_send_packet(context, packet);
      av_packet_unref(packet);
      drain();
    }
    avcodec_send_packet(context, nullptr);
    drain();
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
  }
  state.SetItemsProcessed(pictures);
  state.counters["pictures"] =
      benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BareDecodeAndScale)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// One decoded 1080p picture into a pooled BGRA buffer. Arguments: 0 ours, 1 swscale's
// accurate conversion (what the reader used before); then 0 yuv420p, 1 nv12.
void BM_ConvertDecodedPicture1080p(benchmark::State& state) {
  const AVPixelFormat format = state.range(1) == 0 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12;
  AVFrame* frame = av_frame_alloc();
  frame->format = format;
  frame->width = 1920;
  frame->height = 1080;
  frame->colorspace = AVCOL_SPC_BT709;
  av_frame_get_buffer(frame, 0);
  for (int plane = 0; plane < 3 && frame->data[plane]; ++plane)
    for (int y = 0; y < (plane == 0 ? 1080 : 540); ++y)
      for (int x = 0; x < frame->linesize[plane]; ++x)
        frame->data[plane][y * frame->linesize[plane] + x] =
            static_cast<std::uint8_t>((x * 7 + y * 3 + plane * 50) & 0xFF);
  MediaPictureConverter converter({}, 1920, 1080, 8);
  SwsContext* scaler = sws_getContext(1920, 1080, format, 1920, 1080, AV_PIX_FMT_BGRA,
                                      SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                      nullptr, nullptr);
  sws_setColorspaceDetails(scaler, sws_getCoefficients(SWS_CS_ITU709), 0,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  PixelBufferPool pool(1920, 1080, 8);
  for (auto _ : state) {
    if (state.range(0) == 0) {
      std::optional<PixelBuffer> picture = converter.convert(frame);
      benchmark::DoNotOptimize(picture);
    } else {
      std::optional<PixelBuffer> picture = pool.makePixelBuffer();
      std::uint8_t* planes[1] = {picture->mutableData()};
      const int strides[1] = {static_cast<int>(picture->bytesPerRow())};
      sws_scale(scaler, frame->data, frame->linesize, 0, 1080, planes, strides);
      benchmark::DoNotOptimize(picture);
    }
  }
  sws_freeContext(scaler);
  av_frame_free(&frame);
}
BENCHMARK(BM_ConvertDecodedPicture1080p)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

VideoSettings hd() {
  VideoSettings video;
  video.width = 1920;
  video.height = 1080;
  video.frameRate = {50, 1};
  return video;
}

PixelBuffer picture(std::uint8_t level) {
  PixelBuffer buffer = *PixelBuffer::make(1920, 1080);
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920 * 4; ++x) buffer.mutableRow(y)[x] = level;
  buffer.setOpaque(true);
  return buffer;
}

void BM_CrossfadeMix1080p(benchmark::State& state) {
  MediaCrossfadeCompositor compositor;
  const std::optional<PixelBuffer> a = picture(255), b = picture(40);
  const VideoSettings video = hd();
  double progress = 0;
  for (auto _ : state) {
    progress = progress >= 1 ? 0 : progress + 0.01;
    std::optional<PixelBuffer> mixed =
        compositor.mix(a, b, progress, video, VideoPresentationMode::fit,
                       MediaCrossfadeCompositor::surfaceCapacity(0, 50));
    benchmark::DoNotOptimize(mixed);
  }
}
BENCHMARK(BM_CrossfadeMix1080p)->Unit(benchmark::kMillisecond);

void BM_FullCanvasComposite1080p(benchmark::State& state) {
  ProgramCompositor compositor;
  const PixelBuffer a = picture(255);
  PixelBuffer canvas = *PixelBuffer::make(1920, 1080);
  const VideoSettings video = hd();
  const ProgramCompositeLayer layer{LiveVideoFrameSurface::pixelBuffer(a),
                                    VideoPresentationMode::fit,
                                    1.0,
                                    InputTransform::default_(),
                                    std::nullopt,
                                    std::nullopt,
                                    std::nullopt};
  for (auto _ : state) {
    compositor.renderComposite(std::span<const ProgramCompositeLayer>(&layer, 1), video, canvas,
                               ProgramCompositor::Destination::pixelBuffer);
    benchmark::DoNotOptimize(canvas);
  }
}
BENCHMARK(BM_FullCanvasComposite1080p)->Unit(benchmark::kMillisecond);

// The crossfade write alone, to apportion the mix.
void BM_CrossfadeKernel1080p(benchmark::State& state) {
  ProgramCompositor compositor;
  const PixelBuffer a = picture(255), b = picture(40);
  PixelBuffer into = *PixelBuffer::make(1920, 1080);
  for (auto _ : state) {
    compositor.crossfade(a, b, 0.5, into);
    benchmark::DoNotOptimize(into);
  }
}
BENCHMARK(BM_CrossfadeKernel1080p)->Unit(benchmark::kMillisecond);

// The peak resident memory of a child that decodes once, in kilobytes.
long childPeakKilobytes(int longestSide) {
  photo();
  const pid_t child = ::fork();
  if (child == 0) {
    const bool decoded = longestSide < 0 || decodeFirstImage(photo(), longestSide).has_value();
    ::_exit(decoded ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

void previewOrFull(benchmark::State& state, int longestSide) {
  photo();
  for (auto _ : state) benchmark::DoNotOptimize(decodeFirstImage(photo(), longestSide));
  // Peak above a child that decodes nothing.
  const long base = childPeakKilobytes(-1);
  state.counters["peakMiB"] = static_cast<double>(childPeakKilobytes(longestSide) - base) / 1024;
}

void BM_Preview24MegapixelJPEG(benchmark::State& state) { previewOrFull(state, 256); }
BENCHMARK(BM_Preview24MegapixelJPEG)->Unit(benchmark::kMillisecond);
void BM_FullDecode24MegapixelJPEG(benchmark::State& state) { previewOrFull(state, 0); }
BENCHMARK(BM_FullDecode24MegapixelJPEG)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace vorlantic
