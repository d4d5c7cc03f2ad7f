#include "video/overlay/overlay_render_state_store.h"

#include <gtest/gtest.h>

#include <limits>

#include "video/picture/live_picture_preview.h"
#include "video/program/composite_render_configuration_store.h"

namespace vorlantic::overlay_render_state_store_test {
namespace {

using Transition = LocalHTMLOverlayTransition;
using Easing = Transition::Easing;

MediaTimestamp ms(std::int64_t value) { return MediaTimestamp(1'000'000'000 + value * 1'000'000); }

ShowInput overlay(bool onAir) {
  ShowInput input;
  input.id = Uuid::random();
  input.source = ImageInputSettings{};
  input.overlayPlacement = InputOverlayPlacement{OverlayPriority{1}, onAir, std::nullopt};
  return input;
}

InputTransform framingOf(const ShowInput& input) {
  return input.transform.value_or(InputTransform::default_());
}

TEST(OverlayVisibilityTransition, EasingTable) {
  const struct {
    Easing easing;
    double at25, at75;
  } cases[] = {{Easing::linear, 0.25, 0.75},
               {Easing::easeIn, 0.0625, 0.5625},
               {Easing::easeOut, 0.4375, 0.9375},
               {Easing::easeInOut, 0.125, 0.875},
               {Easing::easeInCubic, 0.015625, 0.421875},
               {Easing::easeOutCubic, 0.578125, 0.984375},
               {Easing::easeInOutCubic, 0.0625, 0.9375}};
  for (const auto& c : cases) {
    OverlayVisibilityTransition t;
    t.startedAt = ms(0);
    t.delayNanoseconds = 100'000'000;
    t.durationNanoseconds = 400'000'000;
    t.easing = c.easing;
    EXPECT_EQ(t.easedProgress(ms(50)), 0) << toString(c.easing);  // waiting out the delay
    EXPECT_DOUBLE_EQ(t.easedProgress(ms(200)), c.at25) << toString(c.easing);
    EXPECT_DOUBLE_EQ(t.easedProgress(ms(400)), c.at75) << toString(c.easing);
    EXPECT_EQ(t.easedProgress(ms(900)), 1) << toString(c.easing);
  }
}

TEST(OverlayPresentation, StartingAndTarget) {
  InputTransform framing;
  framing.centerX = 0.3;
  framing.width = 0.2;
  const Transition slide{Transition::Kind::slide, Transition::Direction::left, 500, 0,
                         Easing::linear};
  EXPECT_DOUBLE_EQ(OverlayPresentation::starting(true, slide, framing).transform.centerX, 0.1);
  EXPECT_EQ(OverlayPresentation::target(true, slide, framing).transform, framing);
  EXPECT_DOUBLE_EQ(OverlayPresentation::target(false, slide, framing).transform.centerX, 0.1);
  const Transition page{Transition::Kind::page, std::nullopt, 0, 300, Easing::linear};
  EXPECT_EQ(OverlayPresentation::starting(true, page, framing).opacity, 0);
  EXPECT_EQ(OverlayPresentation::target(false, page, framing).opacity, 1);
  const Transition fade{Transition::Kind::fade, std::nullopt, 500, 0, Easing::linear};
  EXPECT_EQ(OverlayPresentation::target(false, fade, framing).opacity, 0);
}

TEST(OverlayRenderStateStore, TakingAnOverlayOnAndOffAndAgainMidWay) {
  OverlayRenderStateStore store;
  ShowInput input = overlay(false);
  const Transition fade{Transition::Kind::fade, std::nullopt, 400, 0, Easing::linear};
  store.transition(input.id, true, fade, InputTransform::default_(), ms(0));
  input.overlayPlacement->isOnAir = true;
  const std::vector<ShowInput> inputs{input};
  const auto at = [&](std::int64_t t) {
    std::lock_guard guard(store.lock());
    return store.presentation(inputs, ms(t), framingOf);
  };
  EXPECT_TRUE(at(0).empty());  // opacity 0: not drawn
  EXPECT_DOUBLE_EQ(at(100).at(input.id).opacity, 0.25);
  // Taken off again at 200 ms: from 0.5 down, not from 1.
  store.transition(input.id, false, fade, InputTransform::default_(), ms(200));
  input.overlayPlacement->isOnAir = false;
  const std::vector<ShowInput> leaving{input};
  std::lock_guard guard(store.lock());
  EXPECT_DOUBLE_EQ(store.presentation(leaving, ms(200), framingOf).at(input.id).opacity, 0.5);
  EXPECT_DOUBLE_EQ(store.presentation(leaving, ms(400), framingOf).at(input.id).opacity, 0.25);
  EXPECT_TRUE(store.presentation(leaving, ms(700), framingOf).empty());
}

TEST(OverlayRenderStateStore, RestingOverlaysAndAnImmediateCut) {
  OverlayRenderStateStore store;
  ShowInput on = overlay(true), off = overlay(false);
  ShowInput plain;
  plain.id = Uuid::random();
  const Transition cut{Transition::Kind::fade, std::nullopt, 0, 0, Easing::linear};
  store.transition(on.id, true, cut, InputTransform::default_(), ms(0));
  {
    std::lock_guard guard(store.lock());
    const auto shown = store.presentation({on, off, plain}, ms(0), framingOf);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.at(on.id).opacity, 1);
  }
  // A huge delay saturates instead of wrapping into the past.
  const Transition waiting{Transition::Kind::fade, std::nullopt, 10,
                           std::numeric_limits<std::int64_t>::max(), Easing::linear};
  store.transition(off.id, true, waiting, InputTransform::default_(), ms(0));
  const auto running = store.runningTransition(off.id);
  ASSERT_TRUE(running);
  EXPECT_GT(running->delayNanoseconds, 0);
  EXPECT_TRUE(running->isRunning(ms(1'000'000)));
}

class GlideTest : public ::testing::Test {
 protected:
  GlideTest() {
    camera.id = Uuid::random();
    camera.source = ImageInputSettings{};
    microphone.id = Uuid::random();
    microphone.source = AudioDeviceInputSettings{};
    show.inputs = {camera, microphone};
    store.update(show);
    target = {camera.id, std::nullopt};
    to.width = to.height = 0.5;
  }
  ShowInput camera, microphone;
  Show show;
  CompositeRenderConfigurationStore store{Show{}};
  FramingGlide::Target target;
  InputTransform to;
};

TEST_F(GlideTest, StartsReplacesAndRemoves) {
  EXPECT_FALSE(store.glide(target, InputTransform::default_(), 500, ms(0)));  // already there
  EXPECT_TRUE(store.glide(target, to, 500, ms(0)));
  // A second glide starts from where the first has got to.
  InputTransform further = to;
  further.centerX = 0.2;
  EXPECT_TRUE(store.glide(target, further, 500, ms(250)));
  EXPECT_EQ(store.configuration().glides.at(target).from,
            InputTransform::default_().interpolated(to, 0.5));
  EXPECT_FALSE(store.glide(target, to, 0, ms(300)));
  EXPECT_TRUE(store.configuration().glides.empty());
  EXPECT_FALSE(store.glide({microphone.id, std::nullopt}, to, 500, ms(0)));
}

TEST_F(GlideTest, ARunningAnimationIsNotGlided) {
  show.inputs[0].transformAnimation = InputTransformAnimation{true, 2000, {}, {}};
  store.update(show);
  EXPECT_FALSE(store.glide(target, to, 500, ms(0)));
  show.animations.areTransformAnimationsEnabled = false;
  store.update(show);
  EXPECT_TRUE(store.glide(target, to, 500, ms(0)));
}

TEST_F(GlideTest, AnUnboundedGlideTimeSaturates) {
  EXPECT_EQ(CompositeRenderConfigurationStore::glideNanoseconds(1500), 1'500'000'000);
  EXPECT_EQ(
      CompositeRenderConfigurationStore::glideNanoseconds(std::numeric_limits<std::int64_t>::max()),
      std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(store.glide(target, to, std::numeric_limits<std::int64_t>::max(), ms(0)));
  EXPECT_GT(store.configuration().glides.at(target).durationNanoseconds, 0);
}

TEST_F(GlideTest, ADeletedInputsGlideIsDropped) {
  EXPECT_TRUE(store.glide(target, to, 60'000, ms(0)));
  show.inputs.erase(show.inputs.begin());
  store.update(show);
  EXPECT_TRUE(store.configuration().glides.empty());
}

TEST(CompositeRenderConfigurationStore, TheConfigurationShowsPreviewEditsOnceRefreshed) {
  LivePicturePreview preview;
  ShowInput camera;
  camera.id = Uuid::random();
  Show show;
  show.inputs = {camera};
  InputColorAdjustment bright = InputColorAdjustment::neutral();
  bright.brightness = 0.2;
  preview.editColorAdjustment(camera.id, bright);

  CompositeRenderConfigurationStore store(show, preview);
  EXPECT_EQ(store.configuration().inputs.at(0).colorAdjustment, bright);

  InputColorAdjustment brighter = bright;
  brighter.brightness = 0.4;
  preview.editColorAdjustment(camera.id, brighter);
  EXPECT_EQ(store.configuration().inputs.at(0).colorAdjustment, bright);  // until refreshed
  store.refreshPreview();
  EXPECT_EQ(store.configuration().inputs.at(0).colorAdjustment, brighter);
  // The stored show stays without the edit.
  preview.clear(camera.id);
  store.refreshPreview();
  EXPECT_EQ(store.configuration().inputs.at(0).colorAdjustment, std::nullopt);
}

}  // namespace
}  // namespace vorlantic::overlay_render_state_store_test
