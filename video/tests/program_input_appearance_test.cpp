#include <gtest/gtest.h>

#include "model/sources/audio_device_input_settings.h"
#include "model/sources/composite_input_settings.h"
#include "model/sources/uvc_input_settings.h"
#include "video/program/composite_render_configuration.h"

namespace vorlantic {
namespace {

ShowInput camera() {
  ShowInput input;
  input.id = Uuid::random();
  input.name = "Camera";
  input.source = UVCInputSettings{};
  return input;
}

InputTransform framing(double centerX) {
  InputTransform t;
  t.centerX = centerX;
  t.width = 0.5;
  t.height = 0.5;
  return t;
}

class ProgramInputAppearanceTest : public ::testing::Test {
 protected:
  CompositeRenderConfiguration configuration(
      const std::vector<ShowInput>& inputs,
      std::map<FramingGlide::Target, FramingGlide> glides = {}, bool animations = true) {
    Show show = Show::new_(Uuid::random());
    show.inputs = inputs;
    show.animations.areTransformAnimationsEnabled = animations;
    return CompositeRenderConfiguration(show, glides);
  }
  MediaTimestamp at{1'000'000'000};
};

TEST_F(ProgramInputAppearanceTest, AnInputNotInTheShowOrWithoutSettingsUsesTheDefaults) {
  const ShowInput plain = camera();
  const auto config = configuration({plain});
  EXPECT_FALSE(ProgramInputAppearance::make(Uuid::random(), config, at));
  EXPECT_FALSE(ProgramInputAppearance::make(plain.id, config, at));
}

TEST_F(ProgramInputAppearanceTest, APresentationOverrideAloneGivesOnlyTheMode) {
  ShowInput input = camera();
  input.videoConversionOverride = InputVideoConversionDefaults{};
  input.videoConversionOverride->presentationMode = VideoPresentationMode::fill;
  const auto appearance = ProgramInputAppearance::make(input.id, configuration({input}), at);
  ASSERT_TRUE(appearance);
  EXPECT_EQ(appearance->presentationMode, VideoPresentationMode::fill);
  EXPECT_FALSE(appearance->transform);
  EXPECT_FALSE(appearance->color);
}

TEST_F(ProgramInputAppearanceTest, AnAnimationRunsOnlyWithTheShowsSwitchOnAndBeatsAGlide) {
  ShowInput input = camera();
  input.transform = framing(0.5);
  input.transformAnimation = InputTransformAnimation{true, 1000, framing(0.1), framing(0.9)};
  const auto off = ProgramInputAppearance::make(input.id, configuration({input}, {}, false), at);
  ASSERT_TRUE(off);
  EXPECT_EQ(off->transform, input.transform);
  const FramingGlide::Target target{input.id, std::nullopt};
  const FramingGlide glide{framing(0.2), framing(0.5), 0, 1};
  const auto on =
      ProgramInputAppearance::make(input.id, configuration({input}, {{target, glide}}), at);
  ASSERT_TRUE(on);
  EXPECT_NE(on->transform, input.transform);
  EXPECT_EQ(on->transform, input.transformAt(at, true, glide));
}

TEST_F(ProgramInputAppearanceTest, AGlideGivesItsFramingEvenWithoutAStoredTransform) {
  const ShowInput input = camera();
  const FramingGlide::Target target{input.id, std::nullopt};
  // The input rests at the default framing, the glide's destination.
  const FramingGlide glide{framing(0.2), InputTransform::default_(), 0, 2'000'000'000};
  const auto config = configuration({input}, {{target, glide}});
  ASSERT_EQ(config.glides.size(), 1u);
  const auto appearance = ProgramInputAppearance::make(input.id, config, at);
  ASSERT_TRUE(appearance);
  EXPECT_EQ(appearance->transform, glide.framing(at));
  // A glide whose destination the input no longer rests at is dropped.
  const FramingGlide elsewhere{framing(0.2), framing(0.7), 0, 2'000'000'000};
  EXPECT_TRUE(configuration({input}, {{target, elsewhere}}).glides.empty());
}

TEST(CompositeRenderConfiguration, RestingFramingOfInputsAndLayers) {
  ShowInput sound;
  sound.id = Uuid::random();
  sound.source = AudioDeviceInputSettings{};
  ShowInput composite;
  composite.id = Uuid::random();
  CompositeInputSettings layers;
  CompositeLayer layer;
  layer.id = Uuid::random();
  layer.transform = framing(0.3);
  CompositeLayer plain;
  plain.id = Uuid::random();
  layers.layers = {layer, plain};
  composite.source = layers;
  const ShowInput cam = camera();
  std::unordered_map<Uuid, ShowInput> inputs{
      {sound.id, sound}, {composite.id, composite}, {cam.id, cam}};
  using C = CompositeRenderConfiguration;
  EXPECT_FALSE(C::restingFraming({sound.id, std::nullopt}, inputs));
  EXPECT_FALSE(C::restingFraming({Uuid::random(), std::nullopt}, inputs));
  EXPECT_EQ(C::restingFraming({cam.id, std::nullopt}, inputs), InputTransform::default_());
  EXPECT_EQ(C::restingFraming({composite.id, layer.id}, inputs), framing(0.3));
  EXPECT_EQ(C::restingFraming({composite.id, plain.id}, inputs), InputTransform::default_());
  EXPECT_FALSE(C::restingFraming({composite.id, Uuid::random()}, inputs));
  EXPECT_FALSE(C::restingFraming({cam.id, layer.id}, inputs));
}

}  // namespace
}  // namespace vorlantic
