// Overlays and the statistics card: loading and checking a 200-parameter manifest beside
// nlohmann's parse of its bytes in the same run (at most 3 times the bare parse); the
// parameters message with an 8 MiB image beside reading that file and Base64 alone (at
// most 1.3 times), and the same message sent again unchanged (at most 1% of that); a
// 1920 by 1080 five-panel card with its BT.709 pass (at most 5% of the 100 ms meter
// interval, 5 ms), and a check of an unchanged card (at most 0.1%, 100 µs).

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/show/show.h"
#include "platform/file_io.h"
#include "platform/serial_queue.h"
#include "platform/testing/temporary_folder.h"
#include "sources/overlay/local_html_overlay_manifest.h"
#include "sources/overlay/overlay_parameter_wire_value.h"
#include "sources/statistics/operator_statistics_source_session.h"
#include "sources/statistics/statistics_card_renderer.h"
#include "video/hub/live_video_frame_store.h"
#include "video/program/composite_render_configuration_store.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;

const std::string& manifestText() {
  static const std::string text = [] {
    nlohmann::json parameters = nlohmann::json::array();
    for (int i = 0; i < 200; ++i) {
      const std::string id = "parameter" + std::to_string(i);
      switch (i % 4) {
        case 0:
          parameters.push_back({{"id", id},
                                {"label", "Text " + id},
                                {"type", "text"},
                                {"default", {{"kind", "text"}, {"value", "Hello"}}},
                                {"fontTarget", "." + id},
                                {"multiline", true}});
          break;
        case 1:
          parameters.push_back({{"id", id},
                                {"label", "Number"},
                                {"type", "number"},
                                {"default", {{"kind", "number"}, {"value", 5}}},
                                {"minimum", 0},
                                {"maximum", 10},
                                {"step", 0.5}});
          break;
        case 2:
          parameters.push_back({{"id", id},
                                {"label", "Colour"},
                                {"type", "color"},
                                {"default", {{"kind", "color"}, {"value", "#FF0000"}}}});
          break;
        default:
          parameters.push_back({{"id", id},
                                {"label", "Choice"},
                                {"type", "choice"},
                                {"default", {{"kind", "text"}, {"value", "b"}}},
                                {"options",
                                 {{{"value", "a"}, {"label", "A"}},
                                  {{"value", "b"}, {"label", "B"}},
                                  {{"value", "c"}, {"label", "C"}}}}});
      }
    }
    return nlohmann::json{{"schemaVersion", 1},
                          {"transitions", {{"showDurationMs", 300}, {"hideDurationMs", 200}}},
                          {"parameters", parameters}}
        .dump();
  }();
  return text;
}

void BM_ManifestReadAndCheck(benchmark::State& state) {
  for (auto _ : state) {
    auto manifest = decodeJson<LocalHTMLOverlayManifest>(std::string_view(manifestText()));
    manifest.validate();
    benchmark::DoNotOptimize(manifest);
  }
}
BENCHMARK(BM_ManifestReadAndCheck)->Unit(benchmark::kMicrosecond);

void BM_ManifestBareParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(manifestText()));
}
BENCHMARK(BM_ManifestBareParse)->Unit(benchmark::kMicrosecond);

// An 8 MiB PNG: a small one padded after its end.
struct LargeImage {
  testsupport::TemporaryFolder folder{"vorlantic-overlay-bench"};
  fs::path file = folder.path() / "logo.png";
  LargeImage() {
    const fs::path small = folder.path() / "small.png";
    std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=red:s=8x8:d=1 "
                 "-frames:v 1 " +
                 small.string())
                    .c_str());
    std::ifstream in(small, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    bytes.resize(OverlayImagePayload::maximumFileBytes, '\0');
    std::ofstream(file, std::ios::binary) << bytes;
  }
};
LargeImage& largeImage() {
  static LargeImage image;
  return image;
}

std::map<std::string, OverlayParameterWireValue> wireValues(OverlayImagePayloadCache& cache) {
  using W = OverlayParameterWireValue;
  return {{"logo", {W::Image{cache.resolved(largeImage().file).payload}}},
          {"title", {W::Text{"Evening news"}}},
          {"count", {W::Number{3}}}};
}

void BM_ParametersMessageWithAnImage(benchmark::State& state) {
  for (auto _ : state) {
    OverlayImagePayloadCache cache;  // nothing kept: every send reads and encodes
    OverlayParameterMessageBuilder builder;
    benchmark::DoNotOptimize(builder.message(wireValues(cache)));
  }
}
BENCHMARK(BM_ParametersMessageWithAnImage)->Unit(benchmark::kMillisecond);

void BM_ReadAndBase64Alone(benchmark::State& state) {
  for (auto _ : state) {
    const auto bytes = readWholeFile(largeImage().file, "bench", "image");
    std::string encoded(4 * ((bytes->size() + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                    reinterpret_cast<const unsigned char*>(bytes->data()),
                    static_cast<int>(bytes->size()));
    benchmark::DoNotOptimize(encoded);
  }
}
BENCHMARK(BM_ReadAndBase64Alone)->Unit(benchmark::kMillisecond);

void BM_ParametersMessageSentAgain(benchmark::State& state) {
  OverlayImagePayloadCache cache;
  OverlayParameterMessageBuilder builder;
  builder.message(wireValues(cache));
  for (auto _ : state) benchmark::DoNotOptimize(builder.message(wireValues(cache)));
}
BENCHMARK(BM_ParametersMessageSentAgain)->Unit(benchmark::kMicrosecond);

StatisticsSnapshot busySnapshot() {
  using S = StatisticsSnapshot;
  S snapshot;
  snapshot.isStreaming = true;
  snapshot.destinations = {{"Main", S::Live{}, 4500, 725}, {"Backup", S::Retrying{2}, {}, {}}};
  snapshot.cpuPercent = 42;
  snapshot.gpuPercent = 17;
  snapshot.memoryBytes = 8'000'000'000;
  snapshot.volumes = {{"Data", {"Program recording"}, 120'000'000'000, 500'000'000'000}};
  snapshot.recording = {true, 3725, 3, 1'500'000'000};
  snapshot.hasSoloOutput = true;
  return snapshot;
}

void BM_CardFivePanels1080(benchmark::State& state) {
  const int width = 1920, height = 1080;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  const auto snapshot = busySnapshot();
  const std::vector<StatisticsCardRenderer::Meter> meters = {{"Master", {0.8f, 0.5f, 0.95f, 0.6f}},
                                                             {"Solo", {0.1f, 0.05f, 0.2f, 0.1f}}};
  for (auto _ : state)
    benchmark::DoNotOptimize(StatisticsCardRenderer::draw(
        pixels.data(), width, height, static_cast<std::size_t>(width) * 4,
        StatisticsInputSettings::default_(), snapshot, meters));
}
BENCHMARK(BM_CardFivePanels1080)->Unit(benchmark::kMillisecond);

void BM_CardUnchanged(benchmark::State& state) {
  Show show = Show::new_(Uuid::random());
  show.video.width = 1920;
  show.video.height = 1080;
  auto hub = LiveVideoFrameStore::make();
  auto configuration = std::make_shared<CompositeRenderConfigurationStore>(show);
  auto queue = std::make_shared<SerialQueue>("fi.quolbaxen.Vorlantic.operator.statistics.bench");
  auto session = OperatorStatisticsSourceSession::make({Uuid::random(),
                                                        hub,
                                                        configuration,
                                                        nullptr,
                                                        nullptr,
                                                        {},
                                                        queue,
                                                        StatisticsInputSettings::default_()});
  const auto snapshot = busySnapshot();
  session->updateStatistics(snapshot);
  queue->sync([] {});
  for (auto _ : state) {
    session->updateStatistics(snapshot);
    queue->sync([] {});
  }
  session->stop();
  queue->sync([] {});
}
BENCHMARK(BM_CardUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlantic
