// The colour cube of a full adjustment, and a 65-point look read and parsed beside
// FFmpeg's lut3d filter loading the same file.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/log.h>
}

#include "model/picture/input_color_adjustment.h"
#include "video/picture/cube_lut.h"
#include "video/picture/input_color_transform.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;

// A share of one 20 ms frame per iteration.
benchmark::Counter frameShare() {
  return benchmark::Counter(
      0.020, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

InputColorAdjustment everyStep() {
  InputColorAdjustment a = InputColorAdjustment::neutral();
  a.whiteBalance = {1.1, 1, 0.9};
  a.exposureStops = 0.4;
  a.shadowLevel = 0.3;
  a.highlightLevel = -0.4;
  a.saturation = 1.2;
  a.vibrance = 0.3;
  a.hueShiftDegrees = 12;
  a.grading.shadows = {210, 0.3, 0.1};
  a.grading.midtones = {40, 0.2, -0.05};
  a.grading.highlights = {30, 0.25, 0.15};
  a.grading.balance = 0.1;
  a.grading.blending = 0.6;
  a.brightness = 0.03;
  a.contrast = 1.1;
  return a;
}

void AdjustmentCube32(benchmark::State& state) {
  const InputColorAdjustment adjustment = everyStep();
  for (auto _ : state)
    benchmark::DoNotOptimize(InputColorTransform::cubeData(adjustment, nullptr, 32));
  state.counters["frameShare"] = frameShare();
}
BENCHMARK(AdjustmentCube32)->Unit(benchmark::kMillisecond);

// A 65-point file of uneven values, written once.
const fs::path& look65() {
  static const fs::path path = [] {
    const fs::path file =
        fs::temp_directory_path() / ("vorlantic-bench-65-" + std::to_string(::getpid()) + ".cube");
    std::ofstream out(file, std::ios::binary);
    out << "TITLE \"Bench\"\nLUT_3D_SIZE 65\n";
    char line[96];
    for (int b = 0; b < 65; ++b)
      for (int g = 0; g < 65; ++g)
        for (int r = 0; r < 65; ++r) {
          std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", std::pow(r / 64.0, 0.9),
                        0.5 + 0.4 * std::sin(g / 20.0 + r / 90.0), b / 64.0 * 0.97 + 0.01);
          out << line;
        }
    std::atexit([] { std::remove(look65().c_str()); });
    return file;
  }();
  return path;
}

void ReadAndParse65(benchmark::State& state) {
  const fs::path& file = look65();
  for (auto _ : state) benchmark::DoNotOptimize(CubeLUT::read(file));
}
BENCHMARK(ReadAndParse65)->Unit(benchmark::kMillisecond);

void FFmpegLut3dLoad65(benchmark::State& state) {
  av_log_set_level(AV_LOG_ERROR);
  const std::string lut3d = "file=" + look65().string();
  for (auto _ : state) {
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterContext* source = nullptr;
    AVFilterContext* filter = nullptr;
    AVFilterContext* sink = nullptr;
    int status = avfilter_graph_create_filter(
        &source, avfilter_get_by_name("buffer"), "in",
        "video_size=2x2:pix_fmt=rgb24:time_base=1/25:pixel_aspect=1/1", nullptr, graph);
    if (status >= 0)
      status = avfilter_graph_create_filter(&filter, avfilter_get_by_name("lut3d"), "lut3d",
                                            lut3d.c_str(), nullptr, graph);
    if (status >= 0)
      status = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out",
                                            nullptr, nullptr, graph);
    if (status >= 0) status = avfilter_link(source, 0, filter, 0);
    if (status >= 0) status = avfilter_link(filter, 0, sink, 0);
    if (status >= 0) status = avfilter_graph_config(graph, nullptr);
    avfilter_graph_free(&graph);
    if (status < 0) {
      state.SkipWithError("FFmpeg could not load the look");
      break;
    }
  }
}
BENCHMARK(FFmpegLut3dLoad65)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlantic
