#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "model/show/show.h"
#include "model/sources/composite_input_settings.h"
#include "model/sources/image_input_settings.h"
#include "platform/testing/virtual_time.h"
#include "video/image/pixel_buffer.h"
#include "video/picture/live_picture_preview.h"
#include "video/program/composite_pass.h"
#include "video/program/composite_render_configuration.h"
#include "video/program/composite_render_configuration_store.h"

namespace vorlantic {
namespace {

struct PassFixture : ::testing::Test {
  Uuid compositeID = Uuid::random();
  Uuid a = Uuid::random();
  Uuid b = Uuid::random();
  Uuid layerA = Uuid::random();
  Uuid layerB = Uuid::random();
  std::map<Uuid, std::uint64_t> revisions;
  LiveVideoFrameSurface surface = LiveVideoFrameSurface::pixelBuffer(*PixelBuffer::make(8, 8));

  Show show() const {
    Show s = Show::new_(Uuid::random());
    s.video.inputConversion.presentationMode = VideoPresentationMode::fill;
    ShowInput first, second, composite;
    first.id = a;
    first.name = "A";
    first.source = ImageInputSettings{};
    first.videoConversionOverride = InputVideoConversionDefaults{};
    first.videoConversionOverride->presentationMode = VideoPresentationMode::stretch;
    InputColorAdjustment warm;
    warm.exposureStops = 0.5;
    first.colorAdjustment = warm;
    second.id = b;
    second.name = "B";
    second.source = ImageInputSettings{};
    composite.id = compositeID;
    composite.name = "C";
    composite.source = settings();
    s.inputs = {first, second, composite};
    return s;
  }
  CompositeInputSettings settings() const {
    CompositeInputSettings s;
    InputTransform half = InputTransform::default_();
    half.width = 0.5;
    s.layers = {CompositeLayer{layerA, a, true, std::nullopt, 1, half},
                CompositeLayer{layerB, b, true, std::nullopt, 0.5, std::nullopt}};
    return s;
  }
  CompositePass::Snapshot snapshots() {
    return [this](const Uuid& id) -> std::optional<LiveVideoRenderSnapshot> {
      const auto found = revisions.find(id);
      if (found == revisions.end()) return std::nullopt;
      return LiveVideoRenderSnapshot{surface, found->second};
    };
  }
};

TEST_F(PassFixture, LayersTakeTheirInputsModeColourAndFraming) {
  revisions = {{a, 3}, {b, 9}};
  const CompositeRenderConfiguration configuration(show(), {});
  const CompositePass pass(settings(), configuration, compositeID, std::nullopt, snapshots());
  ASSERT_EQ(pass.layers.size(), 2u);
  ASSERT_EQ(pass.signature.layers.size(), 2u);
  EXPECT_EQ(pass.signature.video, configuration.video);
  const auto& first = pass.signature.layers[0];
  EXPECT_EQ(first.inputID, a);
  EXPECT_EQ(first.revision, 3u);
  EXPECT_EQ(first.presentationMode, VideoPresentationMode::stretch);  // its own override
  EXPECT_TRUE(first.color);
  EXPECT_EQ(first.transform.width, 0.5);
  const auto& second = pass.signature.layers[1];
  EXPECT_EQ(second.presentationMode, VideoPresentationMode::fill);  // the show's
  EXPECT_FALSE(second.color);
  EXPECT_EQ(second.opacity, 0.5);
  EXPECT_EQ(second.transform, InputTransform::default_());
  EXPECT_EQ(pass.layers[1].frame, (LiveVideoFrameIdentity{b, 9}));
  EXPECT_FALSE(pass.layers[1].scrollTranslation);
}

TEST_F(PassFixture, LayersThatWouldNotShowAreLeftOut) {
  struct Case {
    const char* what;
    std::function<void(CompositeLayer&)> change;
    bool drawn;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c : std::vector<Case>{
           {"as it is", [](CompositeLayer&) {}, true},
           {"hidden", [](CompositeLayer& l) { l.isVisible = false; }, false},
           {"opacity 0", [](CompositeLayer& l) { l.opacity = 0; }, false},
           {"opacity below 0", [](CompositeLayer& l) { l.opacity = -0.5; }, false},
           {"opacity NaN", [nan](CompositeLayer& l) { l.opacity = nan; }, false},
           {"an input with no picture", [this](CompositeLayer& l) { l.inputID = Uuid::random(); },
            false},
       }) {
    revisions = {{a, 1}, {b, 1}};
    CompositeInputSettings s = settings();
    c.change(s.layers[0]);
    const CompositePass pass(s, CompositeRenderConfiguration(show(), {}), compositeID, std::nullopt,
                             snapshots());
    EXPECT_EQ(pass.layers.size(), c.drawn ? 2u : 1u) << c.what;
    EXPECT_EQ(pass.signature.layers.size(), pass.layers.size()) << c.what;
  }
}

TEST_F(PassFixture, SignaturesAreEqualExactlyWhenThePictureWouldBe) {
  revisions = {{a, 1}, {b, 1}};
  const CompositeRenderConfiguration configuration(show(), {});
  const auto signature = [&](const CompositeInputSettings& s,
                             const CompositeRenderConfiguration& c) {
    return CompositePass(s, c, compositeID, std::nullopt, snapshots()).signature;
  };
  const CompositePassSignature base = signature(settings(), configuration);
  EXPECT_EQ(signature(settings(), configuration), base);

  struct Case {
    const char* what;
    std::function<void(CompositeInputSettings&, CompositeRenderConfiguration&,
                       std::map<Uuid, std::uint64_t>&)>
        change;
  };
  for (const Case& c : std::vector<Case>{
           {"opacity 1.0 to 0.99", [](auto&s, auto&, auto&) { s.layers[0].opacity = 0.99; }},
           {"a new picture", [this](auto&, auto&, auto&r) { r[b] = 2; }},
           {"the order", [](auto&s, auto&, auto&) { std::swap(s.layers[0], s.layers[1]); }},
           {"a framing",
            [](auto&s, auto&, auto&) {
              s.layers[1].transform = InputTransform::default_();
              s.layers[1].transform->rotationDegrees = 90;
            }},
           {"the canvas", [](auto&, auto&c, auto&) { c.video.width += 2; }},
           {"a colour",
            [this](auto&, auto&c, auto&) {
              InputColorAdjustment cool;
              cool.exposureStops = -1;
              c.inputsByID[b].colorAdjustment = cool;
            }},
       }) {
    CompositeInputSettings s = settings();
    CompositeRenderConfiguration changed = configuration;
    const auto saved = revisions;
    c.change(s, changed, revisions);
    EXPECT_NE(signature(s, changed), base) << c.what;
    revisions = saved;
  }
}

TEST_F(PassFixture, ALayerGlideIsTakenAtTheTickTime) {
  revisions = {{a, 1}, {b, 1}};
  InputTransform from = InputTransform::default_();
  from.width = 0.5;
  InputTransform to = from;
  to.centerX = 0.25;
  std::map<FramingGlide::Target, FramingGlide> glides{
      {FramingGlide::Target{compositeID, layerA},
       FramingGlide{from, to, 1'000'000'000, 1'000'000'000}}};
  // The resting framing is the glide's destination, so the glide is kept.
  Show s = show();
  auto layers = settings();
  layers.layers[0].transform = to;
  s.inputs[2].source = layers;
  const CompositeRenderConfiguration configuration(s, glides);
  ASSERT_EQ(configuration.glides.size(), 1u);
  const auto framingAt = [&](std::optional<Uuid> id, std::optional<MediaTimestamp> at) {
    return CompositePass(layers, configuration, id, at, snapshots()).signature.layers[0].transform;
  };
  // At a quarter of the way the eased progress is 0.125.
  EXPECT_DOUBLE_EQ(framingAt(compositeID, MediaTimestamp(1'250'000'000)).centerX,
                   0.5 + (0.25 - 0.5) * 0.125);
  EXPECT_EQ(framingAt(compositeID, MediaTimestamp(2'500'000'000)), to);
  // Without the composite's id or a time: the layer's own framing.
  EXPECT_EQ(framingAt(std::nullopt, MediaTimestamp(1'250'000'000)), to);
  EXPECT_EQ(framingAt(compositeID, std::nullopt), to);
}

TEST(GlidingMonitorFraming, FollowsAnInputsOwnGlideOnly) {
  VirtualTimeEnvironment time;
  Show show = Show::new_(Uuid::random());
  show.video.width = 1280;
  show.video.height = 720;
  show.video.inputConversion.presentationMode = VideoPresentationMode::fill;
  ShowInput camera;
  camera.id = Uuid::random();
  camera.name = "Cam";
  camera.source = ImageInputSettings{};
  InputTransform to = InputTransform::default_();
  to.width = 0.5;
  show.inputs = {camera};
  LivePicturePreview preview;
  CompositeRenderConfigurationStore store(show, preview);
  const auto framing = store.glidingMonitorFraming();
  EXPECT_EQ(framing(camera.id), std::nullopt);  // no glide
  EXPECT_EQ(framing(Uuid::random()), std::nullopt);

  const MediaTimestamp start = MediaHostClock::currentTimestamp();
  ASSERT_TRUE(store.glide({camera.id, std::nullopt}, to, 1000, start));
  time.fastForwardBy(std::chrono::milliseconds(750));
  const auto halfway = framing(camera.id);
  ASSERT_TRUE(halfway);
  EXPECT_DOUBLE_EQ(halfway->transform.width, 1 + (0.5 - 1) * 0.875);  // eased at p = 0.75
  EXPECT_EQ(halfway->canvasWidth, 1280);
  EXPECT_EQ(halfway->canvasHeight, 720);
  EXPECT_EQ(halfway->presentationMode, VideoPresentationMode::fill);
  EXPECT_FALSE(halfway->scrollTranslation);

  // An input that moves by its own animation is drawn as Program draws it.
  show.inputs[0].transform = to;
  show.inputs[0].transformAnimation =
      InputTransformAnimation{true, 500, InputTransform::default_(), to};
  show.animations.areTransformAnimationsEnabled = true;
  store.update(show);
  EXPECT_EQ(framing(camera.id), std::nullopt);
}

}  // namespace
}  // namespace vorlantic
