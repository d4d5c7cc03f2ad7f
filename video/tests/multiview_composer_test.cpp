#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "platform/testing/temporary_folder.h"
#include "platform/testing/virtual_time.h"
#include "platform/user_defaults.h"
#include "video/image/render_context.h"
#include "video/monitor/multiview_composer.h"
#include "video/picture/color_look_store.h"
#include "video/picture/live_picture_preview.h"
#include "video/picture/shared_input_pictures.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic::multiviewtests {
namespace {

using namespace std::chrono_literals;
using picturetesting::Bgra;
using picturetesting::pixel;
using picturetesting::solid;
using Tally = MultiviewRenderPlan::Tally;

constexpr Bgra kWhite{255, 255, 255, 255};
constexpr Bgra kBlack{0, 0, 0, 255};
constexpr Bgra kProgramRed{51, 46, 230, 255};
constexpr Bgra kPreviewGreen{94, 196, 33, 255};

bool near(Bgra a, Bgra b, int tolerance = 1) {
  return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.r - b.r) <= tolerance && a.a == b.a;
}

MonitorRenderFrame solidFrame(Bgra colour, std::uint64_t identity, int width = 64,
                              int height = 36) {
  PixelBuffer buffer = solid(width, height, colour);
  buffer.publish();
  return {LiveVideoFrameSurface::pixelBuffer(buffer),
          identity,
          std::nullopt,
          std::nullopt,
          std::nullopt,
          false};
}

class MultiviewTest : public testing::Test {
 protected:
  ColorLookStore looks{[](const std::filesystem::path&) -> CubeLUT { throw Error("no look"); },
                       [](const std::string&) {}, false};
  SharedInputPictures pictures;
  LivePicturePreview preview;
  MonitorServices services{&looks, nullptr, &pictures, &preview};

  PixelBuffer draw(MultiviewComposer& composer, const MultiviewRenderPlan& plan,
                   const std::vector<std::optional<MonitorRenderFrame>>& frames, int width,
                   int height) {
    PixelBuffer into = *PixelBuffer::make(width, height);
    RenderContext context;
    context.render(composer.composed(plan, frames, ImageRect::make(0, 0, width, height)), into);
    return into;
  }
};

TEST_F(MultiviewTest, TheCanvasOfEachModeOnASquare) {
  const ImageRect square = ImageRect::make(0, 0, 1000, 1000);
  const ImageRect fit = MultiviewComposer::canvasRect(square, ExternalProgramScalingMode::fit);
  EXPECT_EQ(fit, ImageRect::make(0, 218.75, 1000, 562.5));
  EXPECT_EQ(MultiviewComposer::canvasRect(square, ExternalProgramScalingMode::pixelAccurate), fit);
  const ImageRect fill = MultiviewComposer::canvasRect(square, ExternalProgramScalingMode::fill);
  EXPECT_DOUBLE_EQ(fill.height(), 1000);
  EXPECT_DOUBLE_EQ(fill.width(), 1000 * 16.0 / 9.0);
  EXPECT_DOUBLE_EQ(fill.midX(), 500);
}

TEST_F(MultiviewTest, EachModeAtAThousandSquareFromPixels) {
  struct Case {
    ExternalProgramScalingMode mode;
    Bgra top, middle;
  };
  const MultiviewRenderPlan plan{{{{0, 0, 1}, false, Uuid::random(), "", Tally::none, {}}}, {}};
  for (const Case& c : {Case{ExternalProgramScalingMode::fit, kBlack, kWhite},
                        Case{ExternalProgramScalingMode::pixelAccurate, kBlack, kWhite},
                        Case{ExternalProgramScalingMode::fill, kWhite, kWhite}}) {
    SCOPED_TRACE(toString(c.mode));
    MultiviewComposer composer(c.mode, services);
    const PixelBuffer shown = draw(composer, plan, {solidFrame(kWhite, 1)}, 1000, 1000);
    EXPECT_EQ(pixel(shown, 500, 100), c.top);  // above a fitted canvas (from 219 to 781)
    EXPECT_EQ(pixel(shown, 500, 500), c.middle);
    EXPECT_EQ(pixel(shown, 500, 900), c.top);
  }
}

TEST_F(MultiviewTest, ASmallWindowHasItsGapBorderAndLabelHeight) {
  // A twelfth of 1920 × 1080 at the top left: gap 2.304, border 3, label 14 high.
  MultiviewComposer composer(ExternalProgramScalingMode::fit, services);
  const MultiviewRenderPlan plan{
      {{{0, 0, 1.0 / 12}, false, Uuid::random(), "A", Tally::program, {}}}, {}};
  const PixelBuffer shown = draw(composer, plan, {solidFrame(kWhite, 1)}, 1920, 1080);
  EXPECT_EQ(pixel(shown, 1, 40), kBlack);  // the gap
  EXPECT_TRUE(near(pixel(shown, 4, 40), kProgramRed));
  EXPECT_EQ(pixel(shown, 6, 40), kWhite);                // 5.3: the picture begins
  EXPECT_TRUE(near(pixel(shown, 100, 3), kProgramRed));  // top strip, rows 2.3 to 5.3
  // The plate darkens 14 rows, its foot 2 above the border: rows 69 to 82.
  const MultiviewRenderPlan::Window& window = plan.windows[0];
  const std::optional<PixelBuffer> label = composer.labelImage(window.label, 14, 1920);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->height(), 14);
  const int plateColumn = 80 - label->width() / 2 + 3;
  int dark = 0;
  for (int row = 6; row < 84; ++row)
    dark += pixel(shown, plateColumn, row).r < 160;  // inside the border
  EXPECT_EQ(dark, 14);
  EXPECT_LT(pixel(shown, plateColumn, 75).r, 160);
}

TEST_F(MultiviewTest, TallyColoursAndThePlaceholder) {
  MultiviewComposer composer(ExternalProgramScalingMode::fit, services);
  const MultiviewRenderPlan plan{{
                                     {{0, 0, 0.5}, true, {}, "", Tally::program, {}},
                                     {{0.5, 0, 0.5}, false, Uuid::random(), "", Tally::preview, {}},
                                     {{0, 0.5, 0.5}, false, Uuid::random(), "", Tally::none, {}},
                                     {{0.5, 0.5, 0.5}, false, {}, "", Tally::none, {}},
                                 },
                                 {}};
  const PixelBuffer shown =
      draw(composer, plan,
           {solidFrame(kWhite, 1), solidFrame(kWhite, 2), solidFrame(kWhite, 3), std::nullopt},
           1920, 1080);
  EXPECT_TRUE(near(pixel(shown, 5, 270), kProgramRed));
  EXPECT_TRUE(near(pixel(shown, 965, 270), kPreviewGreen));
  EXPECT_EQ(pixel(shown, 5, 810), kWhite);  // no border
  // An empty window: the placeholder's own components, 0.08, 0.08, 0.09.
  EXPECT_TRUE(near(pixel(shown, 1440, 810), Bgra{23, 20, 20, 255}));
}

TEST_F(MultiviewTest, ALabelLongerThanItsWindowIsCutAtTheWindowsBorders) {
  MultiviewComposer composer(ExternalProgramScalingMode::fit, services);
  const std::string longName(400, 'W');
  const MultiviewRenderPlan plan{
      {{{0.25, 0.25, 0.25}, false, Uuid::random(), longName, Tally::preview, {}}}, {}};
  const PixelBuffer shown = draw(composer, plan, {solidFrame(kWhite, 1)}, 1920, 1080);
  // The window spans columns 482.3 to 957.7; beside it only black.
  for (int row = 0; row < 1080; ++row) {
    ASSERT_EQ(pixel(shown, 478, row), kBlack) << row;
    ASSERT_EQ(pixel(shown, 962, row), kBlack) << row;
  }
  // The plate runs from one border to the other, 2 above the bottom strip.
  const int plateRow = 810 - 2 - 4 - 10;
  EXPECT_LT(pixel(shown, 490, plateRow).r, 160);
  EXPECT_LT(pixel(shown, 950, plateRow).r, 160);
}

TEST_F(MultiviewTest, AHugeNameDrawsNoWiderThanTheBounds) {
  MultiviewComposer composer(ExternalProgramScalingMode::fit, services);
  const std::string hostile(100'000, 'W');
  const std::optional<PixelBuffer> label = composer.labelImage(hostile, 81, 1920);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->width(), 1920);
  EXPECT_EQ(label->height(), 81);
  // Wider bounds later need more of it: the (text, height) entry is drawn again.
  EXPECT_EQ(composer.labelImage(hostile, 81, 3840)->width(), 3840);
  EXPECT_EQ(composer.labelImage(hostile, 81, 1920)->width(), 3840);
  EXPECT_EQ(composer.labelsDrawn(), 2u);
}

TEST_F(MultiviewTest, LabelsAreCachedByTextAndHeightUpToTheBound) {
  MultiviewComposer composer(ExternalProgramScalingMode::fit, services);
  const PixelBuffer first = *composer.labelImage("Camera 1", 20, 1920);
  EXPECT_EQ(*composer.labelImage("Camera 1", 20, 1920), first);  // the same bitmap
  EXPECT_FALSE(*composer.labelImage("Camera 1", 21, 1920) == first);
  for (int i = 0; composer.labelCacheCount() <= MultiviewComposer::labelCacheLimit; ++i)
    composer.labelImage("Input " + std::to_string(i), 20, 1920);
  EXPECT_EQ(composer.labelCacheCount(), MultiviewComposer::labelCacheLimit + 1);
  composer.labelImage("one more", 20, 1920);
  EXPECT_EQ(composer.labelCacheCount(), 1u);
}

TEST_F(MultiviewTest, AnEmptyPlanIsBlack) {
  MultiviewComposer composer(ExternalProgramScalingMode::fill, services);
  const PixelBuffer shown = draw(composer, MultiviewRenderPlan::empty(), {}, 320, 180);
  for (int row = 0; row < 180; row += 7)
    for (int column = 0; column < 320; column += 7) ASSERT_EQ(pixel(shown, column, row), kBlack);
}

TEST_F(MultiviewTest, GatheringGivesInputsTheirFramingAndPreviewedColour) {
  const Uuid camera = Uuid::random();
  MonitorInputFraming framing;
  framing.canvasWidth = 1920;
  framing.canvasHeight = 1080;
  InputColorAdjustment saved = InputColorAdjustment::neutral();
  saved.saturation = 0.5;
  const MultiviewRenderPlan plan{
      {
          {{0, 0, 0.5}, true, {}, "PROGRAM", Tally::program, {}},
          {{0.5, 0, 0.5}, false, camera, "Cam", Tally::none, saved},
          {{0, 0.5, 0.5}, false, {}, "", Tally::none, {}},
          {{0.5, 0.5, 0.5}, false, Uuid::random(), "", Tally::none, {}},
      },
      [&](const Uuid& id) { return id == camera ? std::optional(framing) : std::nullopt; }};
  int programCalls = 0;
  const auto frames = MultiviewComposer::frames(
      plan,
      [&] {
        ++programCalls;
        return std::optional(solidFrame(kWhite, 9));
      },
      [&](const Uuid& id) {
        return id == camera ? std::optional(solidFrame(kWhite, 4)) : std::nullopt;
      },
      preview);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(programCalls, 1);
  EXPECT_EQ(frames[0]->identity, 9u);
  EXPECT_EQ(frames[1]->framing, framing);
  EXPECT_EQ(frames[1]->color, saved);
  EXPECT_FALSE(frames[2]);
  EXPECT_FALSE(frames[3]);  // absent from the provider: the placeholder
  InputColorAdjustment edited = saved;
  edited.saturation = 0;
  preview.editColorAdjustment(camera, edited);
  EXPECT_EQ(
      MultiviewComposer::frames(
          plan, {}, [&](const Uuid&) { return std::optional(solidFrame(kWhite, 4)); }, preview)[1]
          ->color,
      edited);
}

// The renderer, on virtual time.

TEST_F(MultiviewTest, TheRendererDrawsOncePerPlanGenerationAndPictureChange) {
  VirtualTimeEnvironment time;
  auto drawable = std::make_shared<OffscreenMonitorDrawable>(192, 108);
  std::atomic<std::uint64_t> programIdentity{1};
  const Uuid camera = Uuid::random();
  auto renderer = MultiviewLayerRenderer::make(
      "monitors", 0, ExternalProgramScalingMode::fit,
      [&] { return std::optional(solidFrame(kWhite, programIdentity)); },
      [&](const Uuid&) { return std::optional(solidFrame(kWhite, 5)); }, services);
  EXPECT_EQ(renderer->framesPerSecond(), 1);  // a rate of 0 is 1
  EXPECT_EQ(renderer->drawQueueLabel(), "fi.quolbaxen.Vorlantic.multiview-draw.monitors");
  renderer->setFramesPerSecond(25);
  renderer->setDrawable(drawable);
  renderer->start();
  time.fastForwardBy(200ms);
  EXPECT_EQ(drawable->presentedCount(), 1u);  // the empty plan, black
  const MultiviewRenderPlan plan{{{{0, 0, 0.5}, true, {}, "PROGRAM", Tally::program, {}},
                                  {{0.5, 0, 0.5}, false, camera, "Cam", Tally::none, {}}},
                                 {}};
  renderer->setPlan(plan);
  time.fastForwardBy(200ms);
  EXPECT_EQ(drawable->presentedCount(), 2u);
  renderer->setPlan(plan);  // the same windows still draw once
  time.fastForwardBy(200ms);
  EXPECT_EQ(drawable->presentedCount(), 3u);
  programIdentity = 2;
  time.fastForwardBy(200ms);
  EXPECT_EQ(drawable->presentedCount(), 4u);
  // A pending colour edit alone changes no identity: no redraw.
  InputColorAdjustment edited = InputColorAdjustment::neutral();
  edited.saturation = 0;
  preview.editColorAdjustment(camera, edited);
  time.fastForwardBy(200ms);
  EXPECT_EQ(drawable->presentedCount(), 4u);
  renderer->stop();
  renderer.reset();
  time.runUntilIdle();
}

}  // namespace
}  // namespace vorlantic::multiviewtests
