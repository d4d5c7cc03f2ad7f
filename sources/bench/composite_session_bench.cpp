// A composite tick of four 1080p layers against the compositor drawing the same layers
// alone (target: at most 1.1 times), and a tick that finds nothing changed (target: at
// most 0.1 % of a 20 ms frame, 20 µs).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "model/show/show.h"
#include "model/sources/composite_input_settings.h"
#include "model/sources/image_input_settings.h"
#include "platform/media_host_clock.h"
#include "sources/composite/operator_composite_source_session.h"
#include "video/hub/live_video_frame_store.h"
#include "video/image/pixel_buffer.h"
#include "video/program/composite_pass.h"
#include "video/program/composite_render_configuration_store.h"
#include "video/program/program_compositor.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {
namespace {

struct FourLayers {
  Uuid compositeID = Uuid::random();
  std::vector<Uuid> inputs{Uuid::random(), Uuid::random(), Uuid::random(), Uuid::random()};
  Show show;
  std::shared_ptr<LiveVideoFrameStore> hub = LiveVideoFrameStore::make();
  std::shared_ptr<CompositeRenderConfigurationStore> store;
  std::uint64_t sequence = 0;

  FourLayers() {
    show = Show::new_(Uuid::random());
    show.video.width = 1920;
    show.video.height = 1080;
    // One tick when started, then the benchmark drives them.
    show.video.frameRate = {1, 3600};
    CompositeInputSettings layers;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      ShowInput input;
      input.id = inputs[i];
      input.name = "Camera " + std::to_string(i + 1);
      input.source = ImageInputSettings{};
      show.inputs.push_back(input);
      InputTransform quarter = InputTransform::default_();
      quarter.width = 0.5;
      quarter.height = 0.5;
      quarter.centerX = i % 2 == 0 ? 0.25 : 0.75;
      quarter.centerY = i < 2 ? 0.25 : 0.75;
      layers.layers.push_back(
          CompositeLayer{Uuid::random(), inputs[i], true, std::nullopt, 1, quarter});
    }
    ShowInput composite;
    composite.id = compositeID;
    composite.name = "Quad";
    composite.source = layers;
    show.inputs.push_back(composite);
    store = std::make_shared<CompositeRenderConfigurationStore>(show);
    for (const Uuid& id : inputs) publish(id);
  }

  void publish(const Uuid& input) {
    auto buffer = PixelBuffer::make(1920, 1080);
    for (int r = 0; r < buffer->height(); ++r) {
      std::uint8_t* row = buffer->mutableRow(r);
      for (int c = 0; c < buffer->width() * 4; ++c) row[c] = static_cast<std::uint8_t>(r + c);
    }
    buffer->setOpaque(true);
    TimestampedMediaSampleDescriptor descriptor;
    descriptor.sourceID = input;
    descriptor.timing.presentationTime = MediaHostClock::currentTimestamp();
    descriptor.timing.sequenceNumber = sequence++;
    hub->publish(descriptor, LiveVideoFrameSurface::pixelBuffer(std::move(*buffer)), false);
  }

  // A new picture of one layer, without the cost of making it.
  void republish(const Uuid& input) {
    const auto frame = hub->latestFrame(input);
    TimestampedMediaSampleDescriptor descriptor = frame->descriptor;
    descriptor.timing.presentationTime = MediaHostClock::currentTimestamp();
    descriptor.timing.sequenceNumber = sequence++;
    hub->publish(descriptor, frame->surface, false);
  }
};

void BM_CompositeTickOfFourLayers(benchmark::State& state) {
  FourLayers scene;
  auto session =
      OperatorCompositeSourceSession::make({scene.compositeID, scene.hub, scene.store,
                                            [](const OperatorSourceLifecycleState&) {}, nullptr});
  session->start();
  while (!scene.hub->latestFrame(scene.compositeID)) {
  }
  for (auto _ : state) {
    state.PauseTiming();
    scene.republish(scene.inputs[0]);
    state.ResumeTiming();
    session->tick();
  }
  session->stop();
}
BENCHMARK(BM_CompositeTickOfFourLayers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderCompositeOfFourLayersAlone(benchmark::State& state) {
  FourLayers scene;
  const CompositeRenderConfiguration configuration = scene.store->configuration();
  const CompositePass pass(
      *configuration.inputsByID.at(scene.compositeID).source.as<CompositeInputSettings>(),
      configuration, scene.compositeID, MediaHostClock::currentTimestamp(),
      [&](const Uuid& id) { return scene.hub->snapshot(id); });
  ProgramCompositor compositor;
  ProgramPixelBufferPool pool(1920, 1080, 8);
  for (auto _ : state) {
    std::optional<PixelBuffer> into = pool.makePixelBuffer();
    compositor.renderComposite(pass.layers, configuration.video, *into);
    benchmark::DoNotOptimize(into->data());
  }
}
BENCHMARK(BM_RenderCompositeOfFourLayersAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompositeTickWithNothingChanged(benchmark::State& state) {
  FourLayers scene;
  auto session =
      OperatorCompositeSourceSession::make({scene.compositeID, scene.hub, scene.store,
                                            [](const OperatorSourceLifecycleState&) {}, nullptr});
  session->start();
  while (!scene.hub->latestFrame(scene.compositeID)) {
  }
  const std::uint64_t published =
      scene.hub->latestFrame(scene.compositeID)->descriptor.timing.sequenceNumber;
  for (auto _ : state) session->tick();
  if (scene.hub->latestFrame(scene.compositeID)->descriptor.timing.sequenceNumber != published)
    state.SkipWithError("a tick with nothing changed published a picture");
  session->stop();
}
BENCHMARK(BM_CompositeTickWithNothingChanged)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace vorlantic
