// A camera's pictures into pooled BGRA, each beside the bare work it stands on:
// YUYV and NV12 1080p against libswscale's same conversion (target: at most 1.0 times),
// MJPEG 1080p decode and conversion against FFmpeg's decoding alone (at most 1.2 times),
// and the adapter's own work per picture outside the conversion (at most 0.5 % of a
// 33 ms frame: 165 µs).

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sources/bench/source_bench_support.h"
#include "sources/capture/camera_capture_adapter.h"
#include "sources/capture/camera_frame_copier.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace vorlantic {
namespace {

constexpr int width = 1920, height = 1080;

// One 1080p picture FFmpeg made in the camera's layout.
std::vector<std::uint8_t> picture(const std::string& format) {
  const auto folder = source_bench::benchFolder("camera");
  const auto file = folder / (format + ".raw");
  const std::string codec = format == "mjpeg" ? "mjpeg" : "rawvideo";
  const std::string pixels = format == "mjpeg" ? "yuvj422p" : format;
  source_bench::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080", "-frames:v", "1", "-c:v",
                        codec, "-pix_fmt", pixels, "-f", format == "mjpeg" ? "mjpeg" : "rawvideo",
                        file.string()});
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CameraFrame frameOf(const std::vector<std::uint8_t>& bytes, CameraPixelFormat format) {
  const std::ptrdiff_t stride = format == CameraPixelFormat::yuyv   ? 2 * width
                                : format == CameraPixelFormat::nv12 ? width
                                                                    : 0;
  return {bytes.data(), bytes.size(), width, height, format, stride, {}, 33'333'333};
}

void BM_CameraToBGRA(benchmark::State& state, CameraPixelFormat format, const char* name) {
  const std::vector<std::uint8_t> bytes = picture(name);
  const CameraFrame frame = frameOf(bytes, format);
  CameraFrameCopier copier;
  for (auto _ : state) {
    std::optional<PixelBuffer> copy = copier.copy(frame);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK_CAPTURE(BM_CameraToBGRA, YUYV, CameraPixelFormat::yuyv, "yuyv422")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CameraToBGRA, NV12, CameraPixelFormat::nv12, "nv12")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CameraToBGRA, MJPEG, CameraPixelFormat::mjpeg, "mjpeg")
    ->Unit(benchmark::kMillisecond);

// libswscale's same conversion: BT.709 video range, accurate, full chroma interpolation.
void BM_SwscaleToBGRA(benchmark::State& state, AVPixelFormat format, const char* name) {
  const std::vector<std::uint8_t> bytes = picture(name);
  SwsContext* context = sws_getContext(width, height, format, width, height, AV_PIX_FMT_BGRA,
                                       SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                       nullptr, nullptr, nullptr);
  sws_setColorspaceDetails(context, sws_getCoefficients(SWS_CS_ITU709), 0,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
  const std::uint8_t* planes[4] = {bytes.data(), nullptr, nullptr, nullptr};
  int strides[4] = {format == AV_PIX_FMT_YUYV422 ? 2 * width : width, 0, 0, 0};
  if (format == AV_PIX_FMT_NV12) {
    planes[1] = bytes.data() + static_cast<std::size_t>(width) * height;
    strides[1] = width;
  }
  std::uint8_t* destination[4] = {out.data(), nullptr, nullptr, nullptr};
  int destinationStrides[4] = {width * 4, 0, 0, 0};
  for (auto _ : state)
    benchmark::DoNotOptimize(
        sws_scale(context, planes, strides, 0, height, destination, destinationStrides));
  sws_freeContext(context);
}
BENCHMARK_CAPTURE(BM_SwscaleToBGRA, YUYV, AV_PIX_FMT_YUYV422, "yuyv422")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SwscaleToBGRA, NV12, AV_PIX_FMT_NV12, "nv12")->Unit(benchmark::kMillisecond);

// FFmpeg's MJPEG decoding alone.
void BM_FFmpegDecodeMJPEG(benchmark::State& state) {
  std::vector<std::uint8_t> bytes = picture("mjpeg");
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->thread_count = 1;
  avcodec_open2(context, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (auto _ : state) {
    packet->data = bytes.data();
    packet->size = static_cast<int>(bytes.size());
    avcodec_send_packet(context, packet);
    avcodec_receive_frame(context, frame);
    av_frame_unref(frame);
  }
  packet->data = nullptr;
  packet->size = 0;
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
}
BENCHMARK(BM_FFmpegDecodeMJPEG)->Unit(benchmark::kMillisecond);

// The adapter's whole handling of a picture whose copy is refused before any conversion
// (a buffer shorter than its format): what remains is the adapter's own work.
void BM_AdapterWorkPerPicture(benchmark::State& state) {
  std::uint64_t delivered = 0;
  const auto adapter = CameraCaptureAdapter::make(
      Uuid::random(), {"bench", std::nullopt, std::nullopt},
      [&](const CameraCapturedSample&) { ++delivered; }, [](const CameraCaptureStatus&) {}, {},
      [](std::int64_t) {});
  static const std::uint8_t byte = 0;
  const CameraFrame frame{&byte, 1, width, height, CameraPixelFormat::nv12, width, {}, 33'333'333};
  for (auto _ : state) adapter->handleFrame(frame);
  benchmark::DoNotOptimize(delivered);
}
BENCHMARK(BM_AdapterWorkPerPicture)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlantic
