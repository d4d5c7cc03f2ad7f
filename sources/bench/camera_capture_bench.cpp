// A camera's pictures into pooled BGRA, each beside the bare work it stands on:
// YUYV and NV12 1080p against libswscale's same conversion (target: at most 1.0 times),
// MJPEG 1080p decode and conversion against FFmpeg's decoding alone (at most 1.2 times),
// the adapter's own work per picture outside the conversion, and the whole camera
// session's (adapter, delay line, hub, every thread of the process) for a picture too small
// to cost any conversion (each at most 0.5 % of a 33 ms frame: 165 µs).

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sources/bench/source_bench_support.h"
#include "sources/capture/camera_capture_adapter.h"
#include "sources/capture/camera_frame_copier.h"
#include "sources/capture/operator_camera_source_session.h"
#include "video/hub/live_video_frame_store.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace vorlantic {
namespace {

using namespace std::chrono_literals;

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

// A camera that hands over pictures when the benchmark says, on the benchmark's thread.
class HandCamera final : public CameraBackend {
 public:
  static constexpr int size = 16;
  std::vector<CameraDeviceEntry> devices() override {
    CameraDeviceEntry entry;
    entry.descriptor = {"bench-camera", "Bench", "", "", MediaStreamKind::video, "v4l2"};
    entry.candidates = {{0, size, size, InputVideoScanMode::progressive, {{30, 30}}}};
    entry.candidatePixelFormats = {CameraPixelFormat::nv12};
    return {entry};
  }
  std::unique_ptr<CameraStream> open(const CameraDeviceEntry&, const CameraStreamRequest&,
                                     CameraStreamHandlers handlers) override {
    std::lock_guard guard(lock);
    this->handlers = std::move(handlers);
    struct Stream final : CameraStream {
      HandCamera* camera;
      explicit Stream(HandCamera* camera) : camera(camera) {}
      void stop() override {
        std::lock_guard guard(camera->lock);
        camera->handlers = {};
      }
      bool isStreaming() const override { return true; }
    };
    return std::make_unique<Stream>(this);
  }
  bool deliver(const CameraFrame& frame) {
    std::lock_guard guard(lock);
    if (!handlers.frame) return false;
    handlers.frame(frame);
    return true;
  }
  std::mutex lock;
  CameraStreamHandlers handlers;
};

// Every thread of the process.
double processSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The whole session per picture: the process's processor time over a run of pictures, less
// the same time idle (the session's timers), per picture. Pictures come 3 ms apart, so
// that the timers' noise is small beside them; nothing in the session depends on the pace.
void BM_CameraSessionWorkPerPicture(benchmark::State& state) {
  const auto camera = std::make_shared<HandCamera>();
  CameraDeviceCatalog::setBackends({camera});
  ShowInput input;
  input.id = Uuid::random();
  input.name = "Bench";
  input.source = UVCInputSettings{"bench-camera", std::nullopt, std::nullopt};
  const auto hub = LiveVideoFrameStore::make();
  const auto session =
      OperatorCameraSourceSession::make(input, hub, {}, [](const OperatorSourceLifecycleState&) {});
  session->start();
  std::vector<std::uint8_t> nv12(HandCamera::size * HandCamera::size * 3 / 2, 128);
  const CameraFrame frame{
      nv12.data(),      nv12.size(), HandCamera::size, HandCamera::size, CameraPixelFormat::nv12,
      HandCamera::size, {},          33'333'333};
  // Live once the session has opened the camera and published a first picture.
  const auto started = std::chrono::steady_clock::now();
  while (!hub->latestFrame(input.id) && std::chrono::steady_clock::now() - started < 5s) {
    camera->deliver(frame);
    std::this_thread::sleep_for(33ms);
  }
  if (!hub->latestFrame(input.id)) {
    state.SkipWithError("the session published no picture");
    session->stop();
    CameraDeviceCatalog::setBackends({});
    return;
  }
  constexpr int pictures = 1500;
  double idle = 0, busy = 0;
  for (auto _ : state) {
    const double idleStart = processSeconds();
    for (int i = 0; i < pictures; ++i) std::this_thread::sleep_for(3ms);
    idle = processSeconds() - idleStart;
    const double busyStart = processSeconds();
    for (int i = 0; i < pictures; ++i) {
      std::this_thread::sleep_for(3ms);
      camera->deliver(frame);
    }
    busy = processSeconds() - busyStart;
  }
  session->stop();
  CameraDeviceCatalog::setBackends({});
  const double perPicture = std::max(0.0, busy - idle) / pictures;
  state.counters["idle_ms"] = idle * 1e3;
  state.counters["busy_ms"] = busy * 1e3;
  state.counters["per_picture_us"] = perPicture * 1e6;
  state.counters["share_of_33ms_percent"] = perPicture / 0.0333 * 100;
  state.counters["target_percent"] = 0.5;
}
BENCHMARK(BM_CameraSessionWorkPerPicture)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vorlantic
