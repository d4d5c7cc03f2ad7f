// The grading stage, the noise reducer and the shared pictures at 1080p, each beside the
// FFmpeg filter that does the same work with the same number of threads.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include "platform/worker_pool.h"
#include "video/image/render_context.h"
#include "video/picture/color_look_store.h"
#include "video/picture/input_color_grading_stage.h"
#include "video/picture/shared_input_pictures.h"
#include "video/picture/temporal_noise_reducer.h"

namespace vorlantic::grading_bench {
namespace {

constexpr int kWidth = 1920, kHeight = 1080;

benchmark::Counter share(double of) {
  return benchmark::Counter(
      of, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Two threads: one worker and the caller.
WorkerPool& twoThreads() {
  static WorkerPool pool(1);
  return pool;
}

PixelBuffer card(unsigned seed = 1) {
  PixelBuffer buffer = *PixelBuffer::make(kWidth, kHeight);
  unsigned state = seed;
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* row = buffer.mutableRow(y);
    for (int x = 0; x < kWidth; ++x) {
      state = state * 1664525u + 1013904223u;
      row[x * 4 + 0] = std::uint8_t((x * 255) / kWidth);
      row[x * 4 + 1] = std::uint8_t((y * 255) / kHeight);
      row[x * 4 + 2] = std::uint8_t(128 + ((state >> 24) & 15));
      row[x * 4 + 3] = 255;
    }
  }
  buffer.setOpaque(true);
  buffer.publish();
  return buffer;
}

// One FFmpeg filter between a buffer source and a sink, fed the same frame again and
// again.
class FFmpegFilter {
 public:
  FFmpegFilter(const std::string& pixelFormat, const char* name, const std::string& arguments,
               int threads) {
    av_log_set_level(AV_LOG_ERROR);
    graph_ = avfilter_graph_alloc();
    graph_->nb_threads = threads;
    const std::string source =
        "video_size=1920x1080:pix_fmt=" + pixelFormat + ":time_base=1/50:pixel_aspect=1/1";
    ok_ = avfilter_graph_create_filter(&in_, avfilter_get_by_name("buffer"), "in", source.c_str(),
                                       nullptr, graph_) >= 0 &&
          avfilter_graph_create_filter(&filter_, avfilter_get_by_name(name), name,
                                       arguments.c_str(), nullptr, graph_) >= 0 &&
          avfilter_graph_create_filter(&out_, avfilter_get_by_name("buffersink"), "out", nullptr,
                                       nullptr, graph_) >= 0 &&
          avfilter_link(in_, 0, filter_, 0) >= 0 && avfilter_link(filter_, 0, out_, 0) >= 0 &&
          avfilter_graph_config(graph_, nullptr) >= 0;
    frame_ = av_frame_alloc();
    frame_->width = kWidth;
    frame_->height = kHeight;
    frame_->format = av_get_pix_fmt(pixelFormat.c_str());
    av_frame_get_buffer(frame_, 0);
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(AVPixelFormat(frame_->format));
    for (int p = 0; p < 4 && frame_->data[p]; ++p)
      for (int y = 0; y < (p == 0 ? kHeight : AV_CEIL_RSHIFT(kHeight, described->log2_chroma_h));
           ++y)
        for (int x = 0; x < frame_->linesize[p]; ++x)
          frame_->data[p][y * frame_->linesize[p] + x] = std::uint8_t((x * 7 + y * 3) & 255);
    result_ = av_frame_alloc();
  }
  ~FFmpegFilter() {
    av_frame_free(&result_);
    av_frame_free(&frame_);
    avfilter_graph_free(&graph_);
  }
  bool ok() const { return ok_; }
  bool run() {
    frame_->pts = pts_++;
    if (av_buffersrc_add_frame_flags(in_, frame_, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return false;
    if (av_buffersink_get_frame(out_, result_) < 0) return false;
    av_frame_unref(result_);
    return true;
  }

 private:
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext *in_ = nullptr, *filter_ = nullptr, *out_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVFrame* result_ = nullptr;
  std::int64_t pts_ = 0;
  bool ok_ = false;
};

void runFFmpeg(benchmark::State& state, FFmpegFilter& filter) {
  if (!filter.ok()) {
    state.SkipWithError("FFmpeg could not make the filter");
    return;
  }
  for (auto _ : state)
    if (!filter.run()) {
      state.SkipWithError("FFmpeg could not filter");
      break;
    }
  state.counters["frameShare"] = share(0.020);
}

std::string cube32File() {
  static const std::string path = [] {
    const std::string file = "/tmp/vorlantic-grading-bench-32.cube";
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fputs("LUT_3D_SIZE 32\n", f);
    for (int b = 0; b < 32; ++b)
      for (int g = 0; g < 32; ++g)
        for (int r = 0; r < 32; ++r)
          std::fprintf(f, "%.6f %.6f %.6f\n", std::pow(r / 31.0, 0.8), g / 31.0 * 0.9,
                       std::min(1.0, b / 31.0 * 1.1));
    std::fclose(f);
    return file;
  }();
  return path;
}

// A layer through a 32-point cube (the look's bake), rendered on two threads.
void Cube32Layer1080p(benchmark::State& state) {
  ColorLookStore looks(
      {}, [](const std::string&) {}, false);
  InputColorGradingStage stage(SharedInputPictures::Asker::interface, &looks, &twoThreads());
  InputColorAdjustment look = InputColorAdjustment::neutral();
  look.look = InputColorLook{cube32File(), 1};
  (void)looks.cube(cube32File());
  looks.waitUntilIdle();
  RenderContext context(&twoThreads());
  const PixelBuffer source = card();
  PixelBuffer out = *PixelBuffer::make(kWidth, kHeight);
  const Image image = Image::buffer(source);
  context.render(stage.graded(image, &look, std::nullopt, SharedInputPictures::shared()), out);
  for (auto _ : state)
    context.render(stage.graded(image, &look, std::nullopt, SharedInputPictures::shared()), out);
  state.counters["frameShare"] = share(0.020);
}
BENCHMARK(Cube32Layer1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void FFmpegLut3d1080p(benchmark::State& state) {
  FFmpegFilter filter("rgba", "lut3d", "file=" + cube32File() + ":interp=trilinear", 2);
  runFFmpeg(state, filter);
}
BENCHMARK(FFmpegLut3d1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// Blur at radius 0.05 of the height: a standard deviation of 54 pixels.
void Blur005At1080p(benchmark::State& state) {
  InputColorGradingStage stage(SharedInputPictures::Asker::interface, nullptr, &twoThreads());
  InputColorAdjustment blur = InputColorAdjustment::neutral();
  InputVideoEffects effects = InputVideoEffects::default_();
  effects.blur.isOn = true;
  effects.blur.radius = 0.05;
  blur.videoEffects = effects;
  RenderContext context(&twoThreads());
  const PixelBuffer source = card();
  PixelBuffer out = *PixelBuffer::make(kWidth, kHeight);
  const Image image = Image::buffer(source);
  // Warm: the stage's planes are made on the first frame of a size.
  context.render(stage.graded(image, &blur, std::nullopt, SharedInputPictures::shared()), out);
  for (auto _ : state)
    context.render(stage.graded(image, &blur, std::nullopt, SharedInputPictures::shared()), out);
  state.counters["frameShare"] = share(0.020);
}
BENCHMARK(Blur005At1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void FFmpegGblur54At1080p(benchmark::State& state) {
  FFmpegFilter filter("rgba", "gblur", "sigma=54", 2);
  runFFmpeg(state, filter);
}
BENCHMARK(FFmpegGblur54At1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reducer's filter at 1080p on one thread; shareOf50fps is the share of one core.
void NoiseReducer1080p(benchmark::State& state) {
  const PixelBuffer a = card(1), b = card(2);
  auto engine = TemporalNoiseEngine::makeDefault(kWidth, kHeight);
  {
    PixelBuffer warm = *engine->makeDestination();
    engine->process(a, b, warm, 1.0f, false, [](bool) {});
  }
  bool flip = false;
  for (auto _ : state) {
    // As from a live input: each picture's previous is the one before it.
    PixelBuffer out = *engine->makeDestination();
    engine->process(flip ? a : b, flip ? b : a, out, 1.0f, false, [](bool) {});
    flip = !flip;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["shareOf50fps"] = share(0.020);
}
BENCHMARK(NoiseReducer1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

void FFmpegHqdn3dTemporal1080p(benchmark::State& state) {
  FFmpegFilter filter("yuv420p", "hqdn3d",
                      "luma_spatial=0:chroma_spatial=0:luma_tmp=6:chroma_tmp=4.5", 1);
  runFFmpeg(state, filter);
  state.counters["shareOf50fps"] = share(0.020);
}
BENCHMARK(FFmpegHqdn3dTemporal1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

InputColorAdjustment sharpenedAndBlurred() {
  InputColorAdjustment a = InputColorAdjustment::neutral();
  InputVideoEffects effects = InputVideoEffects::default_();
  effects.blur.isOn = true;
  effects.blur.radius = 0.01;
  a.videoEffects = effects;
  return a;
}

// Four renderers drawing one blurred frame: through the shared pictures, and each
// grading it alone.
void FourAskersShared(benchmark::State& state) {
  SharedInputPictures shared;
  std::array<std::unique_ptr<InputColorGradingStage>, 4> stages;
  for (auto& s : stages)
    s = std::make_unique<InputColorGradingStage>(SharedInputPictures::Asker::interface, nullptr,
                                                 &twoThreads());
  RenderContext context(&twoThreads());
  const PixelBuffer source = card();
  PixelBuffer out = *PixelBuffer::make(kWidth, kHeight);
  const Image image = Image::buffer(source);
  const InputColorAdjustment adjustment = sharpenedAndBlurred();
  const Uuid input = Uuid::random();
  std::uint64_t revision = 0;
  context.render(stages[0]->graded(image, &adjustment, LiveVideoFrameIdentity{input, 0}, shared),
                 out);
  for (auto _ : state) {
    ++revision;
    for (auto& s : stages)
      context.render(s->graded(image, &adjustment, LiveVideoFrameIdentity{input, revision}, shared),
                     out);
  }
  state.counters["frameShare"] = share(0.020);
}
BENCHMARK(FourAskersShared)->Unit(benchmark::kMillisecond)->UseRealTime();

void FourSeparateGradings(benchmark::State& state) {
  std::array<std::unique_ptr<InputColorGradingStage>, 4> stages;
  for (auto& s : stages)
    s = std::make_unique<InputColorGradingStage>(SharedInputPictures::Asker::interface, nullptr,
                                                 &twoThreads());
  RenderContext context(&twoThreads());
  const PixelBuffer source = card();
  PixelBuffer out = *PixelBuffer::make(kWidth, kHeight);
  const Image image = Image::buffer(source);
  const InputColorAdjustment adjustment = sharpenedAndBlurred();
  for (auto& s : stages)
    context.render(s->graded(image, &adjustment, std::nullopt, SharedInputPictures::shared()), out);
  for (auto _ : state)
    for (auto& s : stages)
      context.render(s->graded(image, &adjustment, std::nullopt, SharedInputPictures::shared()),
                     out);
  state.counters["frameShare"] = share(0.020);
}
BENCHMARK(FourSeparateGradings)->Unit(benchmark::kMillisecond)->UseRealTime();

// A cache miss: a 32-point cube baked over two threads.
void Bake32OverThePool(benchmark::State& state) {
  InputColorGradingStage stage(SharedInputPictures::Asker::interface, nullptr, &twoThreads());
  InputColorAdjustment a = InputColorAdjustment::neutral();
  a.grading.shadows = {210, 0.3, 0.1};
  a.contrast = 1.1;
  a.saturation = 1.2;
  double brightness = 0;
  for (auto _ : state) {
    brightness += 1e-6;  // a new setting every time
    a.brightness = brightness;
    benchmark::DoNotOptimize(stage.filter(a));
  }
  state.counters["frameShare"] = share(0.020);
}
BENCHMARK(Bake32OverThePool)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vorlantic::grading_bench
