#include "video/picture/live_picture_preview.h"

#include <gtest/gtest.h>

#include <thread>

#include "model/sources/composite_input_settings.h"
#include "platform/main_queue.h"
#include "video/picture/input_picture_join.h"

namespace vorlantic::live_picture_preview_test {
namespace {

struct PreviewTest : ::testing::Test {
  LivePicturePreview preview;
  int announcements = 0;
  Subscription subscription =
      preview.didChange().subscribe(MainQueue::shared(), [this] { ++announcements; });
  Show show = Show::new_(Uuid::random());
  Uuid camera = Uuid::random();
  Uuid composite = Uuid::random();
  Uuid layer = Uuid::random();

  PreviewTest() {
    ShowInput a;
    a.id = camera;
    a.name = "Camera";
    ShowInput b;
    b.id = composite;
    b.name = "Composite";
    CompositeInputSettings settings;
    CompositeLayer l;
    l.id = layer;
    l.opacity = 0.5;
    settings.layers.push_back(l);
    b.source = settings;
    show.inputs = {a, b};
  }
  int pumped() {
    MainQueue::shared().runUntilIdle();
    return announcements;
  }
};

InputChromaKey greenKey() {
  InputChromaKey key;
  key.keyColour = {0, 1, 0};
  key.tolerance = 0.3;
  return key;
}

TEST_F(PreviewTest, ANeutralColourEditIsTheNoneState) {
  InputColorAdjustment warm = InputColorAdjustment::neutral();
  warm.brightness = 0.2;
  show.inputs[0].colorAdjustment = warm;
  show.inputs[0].chromaKey = greenKey();
  InputColorAdjustment neutralWithKey = InputColorAdjustment::neutral();
  neutralWithKey.chromaKey = greenKey();  // cleared before it is judged
  preview.editColorAdjustment(camera, neutralWithKey);
  EXPECT_EQ(pumped(), 1);
  const auto fields = preview.fields(camera);
  ASSERT_TRUE(fields);
  EXPECT_TRUE(fields->colorAdjustment.isSet());
  EXPECT_EQ(fields->colorAdjustment.edited(), std::nullopt);
  EXPECT_EQ(preview.applied(show).inputs[0].colorAdjustment, std::nullopt);
  EXPECT_EQ(
      preview.pictureAdjustment(camera, InputPictureJoin::join(warm, greenKey(), std::nullopt)),
      InputPictureJoin::join(std::nullopt, greenKey(), std::nullopt));
}

TEST_F(PreviewTest, AKeyEditSettlesWithOneAnnouncement) {
  preview.editChromaKey(camera, greenKey());
  EXPECT_EQ(pumped(), 1);
  ASSERT_TRUE(preview.fields(camera));
  preview.settle(show);  // the show does not hold the key yet
  EXPECT_EQ(pumped(), 1);
  show.inputs[0].chromaKey = greenKey();
  preview.settle(show);
  EXPECT_EQ(pumped(), 2);
  EXPECT_EQ(preview.fields(camera), std::nullopt);
  preview.clear(camera);  // nothing left to clear
  EXPECT_EQ(pumped(), 2);
}

TEST_F(PreviewTest, ApplyingTouchesOnlyWhatIsPending) {
  EXPECT_EQ(preview.applied(show), show);
  InputVideoEffects effects = InputVideoEffects::default_();
  effects.vignette.isOn = true;
  preview.editProgramVideoEffects(effects);
  Show expected = show;
  expected.program.videoEffects = effects;
  EXPECT_EQ(preview.applied(show), expected);
  // Program's pending colour never reaches a renderer through an input's adjustment.
  EXPECT_EQ(preview.pictureAdjustment(std::nullopt, std::nullopt), std::nullopt);
  preview.settle(expected);
  EXPECT_TRUE(preview.programFields().isEmpty());
}

TEST_F(PreviewTest, LayerOpacitiesApplyToCompositesOnlyAndSettleWhenStored) {
  const Uuid ghost = Uuid::random();
  preview.editLayerOpacity(camera, layer, 0.2);  // not a composite: ignored, never settled
  preview.editLayerOpacity(composite, layer, 0.8);
  preview.editLayerOpacity(composite, ghost, 0.3);
  const Show applied = preview.applied(show);
  EXPECT_EQ(applied.inputs[0], show.inputs[0]);
  EXPECT_EQ(applied.inputs[1].source.as<CompositeInputSettings>()->layers[0].opacity, 0.8);
  preview.settle(applied);
  EXPECT_EQ(preview.fields(camera)->layerOpacities.size(), 1u);
  const auto left = preview.fields(composite);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->layerOpacities, (std::map<Uuid, double>{{ghost, 0.3}}));
}

TEST_F(PreviewTest, AnnouncingOffTheMainThreadPostsAndReturns) {
  std::thread([this] { preview.announce(); }).join();
  EXPECT_EQ(announcements, 0);
  EXPECT_EQ(pumped(), 1);
}

}  // namespace
}  // namespace vorlantic::live_picture_preview_test
