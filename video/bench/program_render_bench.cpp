// The Program picture's costs at 1080p50, beside their yardsticks in the same binary:
// memcpy of one 1080p BGRA frame and libswscale (BGRA to BGRA, same filter). Run with
// `taskset -c 0,1` for the figures of a two-core machine.

extern "C" {
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

#include "video/hub/live_video_frame_store.h"
#include "video/image/image_scaler.h"
#include "video/image/render_context.h"
#include "video/program/input_transform_geometry.h"
#include "video/program/program_compositor.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {
namespace {

constexpr int W = 1920, H = 1080;

PixelBuffer picture(int width, int height, bool opaque, int seed) {
  PixelBuffer buffer = *PixelBuffer::make(width, height);
  for (int r = 0; r < height; ++r) {
    std::uint8_t* row = buffer.mutableRow(r);
    for (int c = 0; c < width; ++c) {
      const int a = opaque ? 255 : (c * 255 / std::max(1, width - 1));
      row[c * 4 + 0] = static_cast<std::uint8_t>(((c + seed) * 7 % 256) * a / 255);
      row[c * 4 + 1] = static_cast<std::uint8_t>(((r + seed) * 5 % 256) * a / 255);
      row[c * 4 + 2] = static_cast<std::uint8_t>(((c + r) * 3 % 256) * a / 255);
      row[c * 4 + 3] = static_cast<std::uint8_t>(a);
    }
  }
  buffer.setOpaque(opaque);
  return buffer;
}

// The time of one iteration as a share of a 20 ms frame.
void frameShare(benchmark::State& state) {
  state.counters["frame_share"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 0.020,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Memcpy1080p(benchmark::State& state) {
  const PixelBuffer a = picture(W, H, true, 1);
  PixelBuffer b = *PixelBuffer::make(W, H);
  for (auto _ : state) {
    std::memcpy(b.mutableData(), a.data(), a.bytesPerRow() * H);
    benchmark::ClobberMemory();
  }
  frameShare(state);
}
BENCHMARK(BM_Memcpy1080p)->UseRealTime();

void BM_TapCopy(benchmark::State& state) {
  const PixelBuffer texture = picture(W, H, true, 1);
  ProgramTextureCopier copier;
  PixelBufferPool pool(W, H, 6);
  for (auto _ : state) {
    auto buffer = pool.makePixelBuffer();
    copier.copy(texture, *buffer);
    benchmark::ClobberMemory();
  }
  frameShare(state);
}
BENCHMARK(BM_TapCopy)->UseRealTime();

struct Canvases {
  PixelBuffer a = picture(W, H, true, 1);
  PixelBuffer b = picture(W, H, true, 2);
  PixelBuffer alpha = picture(W, H, false, 3);
  PixelBuffer out = *PixelBuffer::make(W, H);
  RenderContext context;
};

Canvases& canvases() {
  static Canvases c;
  return c;
}

void renderLoop(benchmark::State& state, const Image& image) {
  Canvases& c = canvases();
  for (auto _ : state) {
    c.context.render(image, c.out);
    benchmark::ClobberMemory();
  }
  frameShare(state);
}

void BM_Crossfade(benchmark::State& state) {
  renderLoop(state,
             Image::crossfade(Image::buffer(canvases().a), Image::buffer(canvases().b), 0.5));
}
BENCHMARK(BM_Crossfade)->UseRealTime();

// A cut to a still: its one conversion to a BT.709 canvas picture, on the cadence's tick.
// Arg 0: an opaque card; 1: a still with alpha.
void BM_StillConversionAtACut(benchmark::State& state) {
  const bool opaque = state.range(0) == 0;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(W) * H * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const auto a = static_cast<std::uint8_t>(opaque ? 255 : i / 4 % 256);
    rgba[i] = rgba[i + 1] = rgba[i + 2] = static_cast<std::uint8_t>(i / 4 % (a + 1u));
    rgba[i + 3] = a;
  }
  const auto still = StillImage::make(W, H, rgba);
  ProgramCompositor compositor;
  for (auto _ : state) {
    compositor.clearCaches();  // as the cache rule does when another still is shown
    benchmark::DoNotOptimize(compositor.sourceImage(LiveVideoFrameSurface::image(still)));
  }
  frameShare(state);
}
BENCHMARK(BM_StillConversionAtACut)->Arg(0)->Arg(1)->UseRealTime();

void BM_OverFullFrameAlpha(benchmark::State& state) {
  renderLoop(state, Image::buffer(canvases().alpha).composited(Image::buffer(canvases().a)));
}
BENCHMARK(BM_OverFullFrameAlpha)->UseRealTime();

void BM_Opacity(benchmark::State& state) {
  renderLoop(state, Image::buffer(canvases().b)
                        .alphaVector(0, 0, 0, 0.8)
                        .composited(Image::buffer(canvases().a)));
}
BENCHMARK(BM_Opacity)->UseRealTime();

void BM_RoundedMaskWithBorder(benchmark::State& state) {
  InputTransform t;
  t.shape = InputFrameShape{0.2, 0.01, "#FFFFFF"};
  const Image placed =
      InputTransformGeometry::placed(Image::buffer(canvases().b), t, VideoPresentationMode::fit,
                                     ImageRect::make(0, 0, W, H), std::nullopt);
  renderLoop(state, placed.composited(Image::buffer(canvases().a)));
}
BENCHMARK(BM_RoundedMaskWithBorder)->UseRealTime();

void BM_Rotate90(benchmark::State& state) {
  const PixelBuffer source = picture(W, H, true, 4);
  PixelBuffer out = *PixelBuffer::make(H, W);
  for (auto _ : state) {
    ImageScaler::rotateClockwise(source, out);
    benchmark::ClobberMemory();
  }
  frameShare(state);
}
BENCHMARK(BM_Rotate90)->UseRealTime();

void BM_Affine(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const PixelBuffer& source = canvases().b;
  AffineTransform t;
  switch (kind) {
    case 0:
      t = AffineTransform::translation(0.5, 0.25);
      break;  // 1:1, off the grid
    case 1:
      t = AffineTransform::scale(0.5, 0.5);
      break;  // 2:1
    case 2:
      t = AffineTransform::scale(2, 2).concatenating(
          AffineTransform::translation(-W / 2.0, -H / 2.0));
      break;  // 1:2
    default:
      t = AffineTransform::translation(-W / 2.0, -H / 2.0)
              .concatenating(AffineTransform::rotation(10 * std::numbers::pi / 180))
              .concatenating(AffineTransform::translation(W / 2.0, H / 2.0));
  }
  renderLoop(state, Image::buffer(source).transformed(t).composited(Image::buffer(canvases().a)));
}
BENCHMARK(BM_Affine)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgNames({"kind"})->UseRealTime();

struct ScaleCase {
  int fromWidth, fromHeight, toWidth, toHeight, swsFlags;
};
constexpr ScaleCase scaleCases[] = {
    {1280, 720, 1920, 1080, SWS_BILINEAR},
    {1920, 1080, 1280, 720, SWS_AREA},
    {3840, 2160, 1920, 1080, SWS_AREA},
};

void BM_Scaler(benchmark::State& state) {
  const ScaleCase& c = scaleCases[state.range(0)];
  const PixelBuffer source = picture(c.fromWidth, c.fromHeight, true, 5);
  PixelBuffer out = *PixelBuffer::make(c.toWidth, c.toHeight);
  ImageScaler scaler;
  for (auto _ : state) {
    scaler.scale(source, out);
    benchmark::ClobberMemory();
  }
  frameShare(state);
}
BENCHMARK(BM_Scaler)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

void BM_Libswscale(benchmark::State& state) {
  const ScaleCase& c = scaleCases[state.range(0)];
  const PixelBuffer source = picture(c.fromWidth, c.fromHeight, true, 5);
  PixelBuffer out = *PixelBuffer::make(c.toWidth, c.toHeight);
  SwsContext* context =
      sws_getContext(c.fromWidth, c.fromHeight, AV_PIX_FMT_BGRA, c.toWidth, c.toHeight,
                     AV_PIX_FMT_BGRA, c.swsFlags, nullptr, nullptr, nullptr);
  const std::uint8_t* in[4] = {source.data()};
  const int inStride[4] = {static_cast<int>(source.bytesPerRow())};
  std::uint8_t* planes[4] = {out.mutableData()};
  const int outStride[4] = {static_cast<int>(out.bytesPerRow())};
  for (auto _ : state) {
    sws_scale(context, in, inStride, 0, c.fromHeight, planes, outStride);
    benchmark::ClobberMemory();
  }
  sws_freeContext(context);
  frameShare(state);
}
BENCHMARK(BM_Libswscale)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1,
                         static_cast<std::size_t>(std::ceil(p * values.size())) - 1)];
}

// Crossfade at 0.5 of two inputs (one scaled from 4K), eight overlays and a fade to black
// at 0.5, through the compositor as the render worker draws a frame.
void BM_ComposedFrame(benchmark::State& state) {
  VideoSettings settings;
  settings.width = W;
  settings.height = H;
  ProgramCompositor compositor;
  const PixelBuffer cameraA = picture(W, H, true, 6);
  const PixelBuffer camera4K = picture(3840, 2160, true, 7);
  const PixelBuffer pip = picture(W, H, true, 8);
  const PixelBuffer lowerThird = picture(W, 300, false, 9);
  const PixelBuffer fullAlpha = picture(W, H, false, 10);
  const PixelBuffer ticker = picture(3000, 80, false, 11);
  PixelBuffer canvasA = *PixelBuffer::make(W, H), canvasB = *PixelBuffer::make(W, H);
  PixelBuffer mixed = *PixelBuffer::make(W, H), overlaid = *PixelBuffer::make(W, H);
  PixelBuffer faded = *PixelBuffer::make(W, H);
  PixelBuffer black = *PixelBuffer::make(W, H);
  compositor.submitAndWait(Image::colour(ImageColour::black()), black, ProgramRenderStage::canvas);
  black.setOpaque(true);
  const ImageRect bounds = ImageRect::make(0, 0, W, H);
  const Image background = Image::colour(ImageColour::black()).cropped(bounds);

  std::vector<ProgramCompositeLayer> layers;
  for (int i = 0; i < 4; ++i) {
    InputTransform t;
    t.width = t.height = 0.25;
    t.centerX = 0.2 + 0.2 * i;
    t.centerY = 0.3;
    t.shape = InputFrameShape{0.15, 0.004, "#FFFFFF"};
    layers.push_back({LiveVideoFrameSurface::pixelBuffer(pip), VideoPresentationMode::fit, 1, t,
                      std::nullopt, std::nullopt, std::nullopt});
  }
  for (int i = 0; i < 2; ++i) {
    InputTransform t;
    t.centerY = 0.8 + 0.05 * i;
    t.width = 1;
    t.height = 1;
    layers.push_back({LiveVideoFrameSurface::pixelBuffer(lowerThird), VideoPresentationMode::fit,
                      0.8, t, std::nullopt, ImagePoint{0, 0}, std::nullopt});
  }
  layers.push_back({LiveVideoFrameSurface::pixelBuffer(fullAlpha), VideoPresentationMode::fit, 1,
                    InputTransform{}, std::nullopt, std::nullopt, std::nullopt});
  InputTransform tickerPlace;
  tickerPlace.centerY = 0.95;
  layers.push_back({LiveVideoFrameSurface::pixelBuffer(ticker), VideoPresentationMode::fit, 1,
                    tickerPlace, std::nullopt, ImagePoint{0, 0}, std::nullopt});

  std::vector<double> times;
  int frame = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    layers.back().scrollTranslation = ImagePoint{-static_cast<double>(frame++ % 1000), 0};
    compositor.beginFrame();
    const Image a = InputTransformGeometry::placed(
        Image::buffer(cameraA), InputTransform{}, VideoPresentationMode::fit, bounds, std::nullopt);
    compositor.submitAndWait(a.composited(background).cropped(bounds), canvasA,
                             ProgramRenderStage::canvas);
    const Image b =
        InputTransformGeometry::placed(Image::buffer(camera4K), InputTransform{},
                                       VideoPresentationMode::fit, bounds, std::nullopt);
    compositor.submitAndWait(b.composited(background).cropped(bounds), canvasB,
                             ProgramRenderStage::canvas);
    compositor.crossfade(canvasA, canvasB, 0.5, mixed);
    compositor.renderLayers(layers, mixed, settings, overlaid);
    compositor.crossfade(overlaid, black, 0.5, faded);
    compositor.endFrame(0).waitUntilCompleted();
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["p95_ms"] = percentile(times, 0.95) * 1e3;
  state.counters["max_ms"] = *std::max_element(times.begin(), times.end()) * 1e3;
  state.counters["p95_share"] = percentile(times, 0.95) / 0.020;
}
BENCHMARK(BM_ComposedFrame)->UseRealTime()->Iterations(300);

// renderSnapshot for 8 inputs while 16 threads publish at 60 fps.
void BM_HubRenderSnapshot(benchmark::State& state) {
  auto hub = LiveVideoFrameStore::make();
  std::vector<Uuid> ids;
  for (int i = 0; i < 16; ++i) ids.push_back(Uuid::random());
  std::atomic<bool> running{true};
  std::vector<std::thread> publishers;
  for (int i = 0; i < 16; ++i) {
    publishers.emplace_back([&, i] {
      const auto surface = LiveVideoFrameSurface::pixelBuffer(*PixelBuffer::make(16, 16));
      std::uint64_t sequence = 0;
      auto next = std::chrono::steady_clock::now();
      while (running.load()) {
        ++sequence;
        hub->publish({ids[static_cast<std::size_t>(i)],
                      MediaStreamKind::video,
                      {MediaTimestamp(static_cast<std::int64_t>(sequence) * 16'666'667),
                       MediaDuration(16'666'667), sequence}},
                     surface, i % 2 == 0);
        next += std::chrono::microseconds(16'667);
        std::this_thread::sleep_until(next);
      }
    });
  }
  std::vector<double> times;
  std::int64_t tick = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 8; ++i)
      benchmark::DoNotOptimize(
          hub->renderSnapshot(ids[static_cast<std::size_t>(i)], MediaTimestamp(tick)));
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    tick += 20'000'000;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  running = false;
  for (auto& t : publishers) t.join();
  state.counters["p95_us"] = percentile(times, 0.95) * 1e6;
  state.counters["p95_share"] = percentile(times, 0.95) / 0.020;
}
BENCHMARK(BM_HubRenderSnapshot)->UseRealTime()->Iterations(2000);

}  // namespace
}  // namespace vorlantic
