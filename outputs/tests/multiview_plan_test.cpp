#include <gtest/gtest.h>

#include "outputs/program/multiview/multiview_render_plan_maker.h"
#include "outputs/program/multiview/preview_monitor_presentation.h"

namespace vorlantic::multiviewplantests {
namespace {

using Tally = MultiviewRenderPlan::Tally;

ShowInput camera(const std::string& name) {
  ShowInput input;
  input.id = Uuid::random();
  input.name = name;
  input.source = UVCInputSettings{};
  return input;
}

MultiviewWindow window(double x, std::optional<MultiviewSource> source) {
  return {Uuid::random(), {x, 0, 0.25}, std::move(source)};
}

TEST(MultiviewRenderPlan, WindowsFromTheShow) {
  ShowInput one = camera("Camera 1");
  one.colorAdjustment = InputColorAdjustment::neutral();
  one.colorAdjustment->saturation = 0.5;
  const ShowInput two = camera("Camera 2");
  ShowInput duplicate = camera("Later duplicate");
  duplicate.id = one.id;
  const Uuid removed = Uuid::random();
  Show show;
  show.inputs = {one, two, duplicate};
  show.multiview.windows = {
      window(0, std::nullopt),
      window(0.25, MultiviewSource::program()),
      window(0.5, MultiviewSource::preview()),
      window(0.75, MultiviewSource::input(one.id)),
      window(0, MultiviewSource::input(two.id)),
      window(0, MultiviewSource::input(removed)),
  };
  struct Case {
    const char* name;
    std::set<Uuid> program;
    std::optional<Uuid> preview;
    // Per window: label, tally, input id.
    std::vector<std::tuple<std::string, Tally, std::optional<Uuid>>> windows;
  };
  const std::vector<Case> cases = {
      {"no preview",
       {one.id},
       std::nullopt,
       {{"", Tally::none, std::nullopt},
        {"PROGRAM", Tally::program, std::nullopt},
        {"PREVIEW", Tally::preview, std::nullopt},
        {"Camera 1", Tally::program, one.id},
        {"Camera 2", Tally::none, two.id},
        {"", Tally::none, std::nullopt}}},
      {"preview named, on program too",
       {two.id},
       two.id,
       {{"", Tally::none, std::nullopt},
        {"PROGRAM", Tally::program, std::nullopt},
        {"PREVIEW \u00b7 Camera 2", Tally::preview, two.id},
        {"Camera 1", Tally::none, one.id},
        {"Camera 2", Tally::program, two.id},
        {"", Tally::none, std::nullopt}}},
      // A removed input: no id, no caption, but its tally follows its stored id; a
      // Preview not in the show keeps its id without a name.
      {"removed input",
       {removed},
       removed,
       {{"", Tally::none, std::nullopt},
        {"PROGRAM", Tally::program, std::nullopt},
        {"PREVIEW", Tally::preview, removed},
        {"Camera 1", Tally::none, one.id},
        {"Camera 2", Tally::none, two.id},
        {"", Tally::program, std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MultiviewRenderPlan plan = MultiviewRenderPlanMaker::make(show, c.program, c.preview, {});
    ASSERT_EQ(plan.windows.size(), c.windows.size());
    for (std::size_t i = 0; i < c.windows.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(plan.windows[i].frame, show.multiview.windows[i].frame);
      EXPECT_EQ(plan.windows[i].label, std::get<0>(c.windows[i]));
      EXPECT_EQ(plan.windows[i].tally, std::get<1>(c.windows[i]));
      EXPECT_EQ(plan.windows[i].inputID, std::get<2>(c.windows[i]));
      EXPECT_EQ(plan.windows[i].showsProgram, i == 1);
    }
    // The first of two inputs with one id is the one used, with its joined colour.
    EXPECT_EQ(plan.windows[3].color, one.colorAdjustment);
    EXPECT_FALSE(plan.windows[5].color);
    ASSERT_TRUE(plan.framing);
  }
}

TEST(MultiviewRenderPlan, AShowWithoutWindowsGetsTheStandardLayout) {
  Show show;
  const MultiviewRenderPlan plan = MultiviewRenderPlanMaker::make(show, {}, std::nullopt, {});
  const ShowMultiview standard = ShowMultiview::standard({});
  ASSERT_EQ(plan.windows.size(), standard.windows.size());
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < plan.windows.size(); ++i) {
    EXPECT_EQ(plan.windows[i].frame, standard.windows[i].frame);
    if (!plan.windows[i].label.empty()) labels.push_back(plan.windows[i].label);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"PREVIEW", "PROGRAM"}));
}

TEST(MultiviewRenderPlan, ScrollFramingWinsOverTheAnimatedOne) {
  ShowInput filled = camera("Filled");
  filled.videoConversionOverride = InputVideoConversionDefaults{};
  filled.videoConversionOverride->presentationMode = VideoPresentationMode::fill;
  Show show;
  show.video.width = 1920;
  show.video.height = 1080;
  show.inputs = {filled};
  MonitorInputFraming scrolling;
  scrolling.scrollTranslation = ImagePoint{0, 40};
  const MultiviewRenderPlan plan = MultiviewRenderPlanMaker::make(
      show, {}, std::nullopt,
      [&](const Uuid& id) { return id == filled.id ? std::nullopt : std::optional(scrolling); });
  const std::optional<MonitorInputFraming> animated = plan.framing(filled.id);
  ASSERT_TRUE(animated);
  EXPECT_EQ(animated->presentationMode, VideoPresentationMode::fill);
  EXPECT_EQ(animated->transform, InputTransform::default_());
  EXPECT_EQ(plan.framing(Uuid::random()), scrolling);
}

TEST(PreviewMonitorPresentation, FramingAndColourEdgeCases) {
  ShowInput fit = camera("Fit");
  ShowInput fill = camera("Fill");
  fill.videoConversionOverride = InputVideoConversionDefaults{};
  fill.videoConversionOverride->presentationMode = VideoPresentationMode::fill;
  ShowInput placed = camera("Placed");
  placed.transform = InputTransform::default_();
  placed.transform->width = 0.5;
  ShowInput animated = placed;
  animated.id = Uuid::random();
  animated.transformAnimation =
      InputTransformAnimation{true, 1000, placed.transform.value(), InputTransform::default_()};
  const std::vector<ShowInput> inputs = {fit, fill, placed, animated};
  VideoSettings video;
  video.width = 1920;
  video.height = 1080;
  const MediaTimestamp at(5'000'000'000);
  ShowAnimationSettings off;
  off.areTransformAnimationsEnabled = false;

  struct Case {
    const char* name;
    std::optional<Uuid> id;
    ShowAnimationSettings animations;
    std::optional<MediaTimestamp> now;
    std::optional<double> width;  // the framing's transform width; none: no framing
    VideoPresentationMode mode;
  };
  const std::vector<Case> cases = {
      {"fit without placement", fit.id, {}, at, std::nullopt, VideoPresentationMode::fit},
      {"fill override", fill.id, {}, at, 1.0, VideoPresentationMode::fill},
      {"placed", placed.id, {}, at, 0.5, VideoPresentationMode::fit},
      {"animations off keep the placement", animated.id, off, at, 0.5, VideoPresentationMode::fit},
      {"unknown input", Uuid::random(), {}, at, std::nullopt, VideoPresentationMode::fit},
      {"no id", std::nullopt, {}, at, std::nullopt, VideoPresentationMode::fit},
      {"clock unreadable", placed.id, {}, std::nullopt, std::nullopt, VideoPresentationMode::fit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto framing =
        PreviewMonitorPresentation::framing(c.id, inputs, video, c.animations, c.now);
    ASSERT_EQ(framing.has_value(), c.width.has_value());
    if (!framing) continue;
    EXPECT_EQ(framing->transform.width, *c.width);
    EXPECT_EQ(framing->presentationMode, c.mode);
    EXPECT_EQ(framing->canvasWidth, 1920);
    EXPECT_EQ(framing->canvasHeight, 1080);
    EXPECT_FALSE(framing->scrollTranslation);
  }
  ShowInput graded = camera("Graded");
  graded.colorAdjustment = InputColorAdjustment::neutral();
  graded.colorAdjustment->saturation = 0.25;
  EXPECT_EQ(PreviewMonitorPresentation::color(graded.id, {graded}), graded.colorAdjustment);
  EXPECT_FALSE(PreviewMonitorPresentation::color(Uuid::random(), {graded}));
  EXPECT_FALSE(PreviewMonitorPresentation::color(std::nullopt, {graded}));
}

}  // namespace
}  // namespace vorlantic::multiviewplantests
