#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/testing/temporary_folder.h"
#include "platform/testing/virtual_time.h"
#include "platform/user_defaults.h"
#include "video/monitor/monitor_drawable.h"
#include "video/monitor/monitor_layer_renderer.h"
#include "video/monitor/program_tap_monitor_frame_provider.h"
#include "video/picture/color_look_store.h"
#include "video/picture/live_picture_preview.h"
#include "video/picture/shared_input_pictures.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic::monitorrenderertests {
namespace {

using namespace std::chrono_literals;
using picturetesting::Bgra;
using picturetesting::pixel;
using picturetesting::solid;

PixelBuffer published(PixelBuffer buffer) {
  buffer.publish();
  return buffer;
}

// A renderer at 25 frames per second on an offscreen drawable, fed by the test, with a
// pacing monitor and a look store of its own.
class MonitorRendererTest : public testing::Test {
 protected:
  VirtualTimeEnvironment time;
  testsupport::TemporaryFolder home{"vorlantic-monitor"};
  UserDefaults defaults{home.path() / "settings.json"};
  MonitorPacingMonitor pacing{defaults};
  ColorLookStore looks{[](const std::filesystem::path&) -> CubeLUT { throw Error("no look"); },
                       [](const std::string&) {}, false};
  SharedInputPictures pictures;
  LivePicturePreview preview;
  MonitorServices services{&looks, &pacing, &pictures, &preview};
  std::shared_ptr<OffscreenMonitorDrawable> drawable =
      std::make_shared<OffscreenMonitorDrawable>(64, 36);
  std::atomic<int> providerCalls{0};
  std::mutex frameLock;
  std::optional<MonitorRenderFrame> nextFrame;
  std::shared_ptr<MonitorLayerRenderer> renderer;

  void SetUp() override { pacing.setReportingEnabled(true); }
  void TearDown() override {
    if (renderer) renderer->stop();
    renderer.reset();
    time.runUntilIdle();
  }

  void make(const std::string& label = "preview", double fps = 25) {
    renderer = MonitorLayerRenderer::make(
        label, fps, ExternalProgramScalingMode::fit,
        [this](const std::optional<Uuid>&) {
          ++providerCalls;
          std::lock_guard guard(frameLock);
          return nextFrame;
        },
        services);
    renderer->setDrawable(drawable);
  }
  void show(std::optional<MonitorRenderFrame> frame) {
    std::lock_guard guard(frameLock);
    nextFrame = std::move(frame);
  }
  // One tick at 25 frames per second.
  void tick(int count = 1) { time.fastForwardBy(40ms * count); }

  static MonitorRenderFrame still(Bgra colour, std::uint64_t identity, const Uuid& input) {
    return {LiveVideoFrameSurface::pixelBuffer(published(solid(32, 18, colour))),
            identity,
            input,
            std::nullopt,
            std::nullopt,
            true};
  }
};

TEST_F(MonitorRendererTest, AStillDrawsOnceAndEveryTickAsksAndCounts) {
  make();
  const Uuid camera = Uuid::random();
  show(still({0, 0, 255, 255}, 7, camera));
  const std::uint64_t started = time.now();
  renderer->start();
  time.runUntilIdle();  // the first tick is due at once
  tick(4);
  EXPECT_EQ(providerCalls.load(), 5);
  EXPECT_EQ(drawable->presentedCount(), 1u);
  EXPECT_EQ(pixel(*drawable->lastPresented(), 32, 18), (Bgra{0, 0, 255, 255}));

  // A resize draws once at the new size; a colour change draws again; neither is a new
  // picture for the pacing report.
  drawable->resize(128, 72);
  tick(2);
  EXPECT_EQ(drawable->presentedCount(), 2u);
  EXPECT_EQ(drawable->lastPresented()->width(), 128);
  MonitorRenderFrame graded = still({0, 0, 255, 255}, 7, camera);
  graded.surface = nextFrame->surface;
  graded.color = InputColorAdjustment::neutral();
  graded.color->saturation = 0;
  show(graded);
  tick(2);
  EXPECT_EQ(drawable->presentedCount(), 3u);
  const Bgra grey = pixel(*drawable->lastPresented(), 64, 36);
  EXPECT_EQ(grey.r, grey.b);

  renderer->stop();  // the window the first tick began ends 10 s on
  const auto reports = pacing.reportIfDue(started + MonitorPacingMonitor::windowLengthNanoseconds);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].surface, MonitorPacingSurface::preview);
  EXPECT_EQ(reports[0].presentedCount, 1u);
  EXPECT_EQ(reports[0].newFrames, 0u);
  EXPECT_EQ(reports[0].repeatedFrames, reports[0].ticks - 1);
}

TEST_F(MonitorRendererTest, ALookChangeRedrawsAStillOnce) {
  make();
  show(still({0, 255, 0, 255}, 1, Uuid::random()));
  renderer->start();
  tick(2);
  ASSERT_EQ(drawable->presentedCount(), 1u);
  looks.cube("/nowhere/look.cube");  // its load fails, which moves the change count too
  looks.waitUntilIdle();
  tick(3);
  EXPECT_EQ(drawable->presentedCount(), 2u);
}

TEST_F(MonitorRendererTest, WithoutAFrameNothingIsDrawnButTheTickCounts) {
  make("program");
  const std::uint64_t started = time.now();
  renderer->start();
  tick(3);
  EXPECT_EQ(drawable->presentedCount(), 0u);
  EXPECT_FALSE(drawable->lastPresented());
  renderer->stop();
  const auto reports = pacing.reportIfDue(started + MonitorPacingMonitor::windowLengthNanoseconds);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].surface, MonitorPacingSurface::program);
}

TEST_F(MonitorRendererTest, ThreeProgramFramesBetweenTicksDrawOnlyTheThird) {
  auto tap = std::make_shared<ProgramOutputTap>();
  ProgramTapMonitorFrameProvider program(tap);
  renderer = MonitorLayerRenderer::make(
      "program", 25, ExternalProgramScalingMode::fit,
      [&](const std::optional<Uuid>& id) {
        ++providerCalls;
        return program.frame(id);
      },
      services);
  renderer->setDrawable(drawable);
  renderer->start();
  tick();
  EXPECT_EQ(drawable->presentedCount(), 0u);  // black until the first Program frame
  const Bgra colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
  for (std::uint64_t i = 0; i < 3; ++i)
    tap->publish(published(solid(64, 36, colours[i])),
                 {MediaTimestamp(static_cast<std::int64_t>(i) * 20'000'000),
                  MediaDuration(20'000'000), i + 1});
  tick();
  EXPECT_EQ(drawable->presentedCount(), 1u);
  EXPECT_EQ(pixel(*drawable->lastPresented(), 10, 10), colours[2]);
  tick(3);  // the same frame again: repeated, not drawn
  EXPECT_EQ(drawable->presentedCount(), 1u);
}

TEST_F(MonitorRendererTest, APictureAsItComesIsScaledByTheMode) {
  struct Case {
    ExternalProgramScalingMode mode;
    int width, height;
    Bgra corner, middle;
  };
  const Bgra red{0, 0, 255, 255};
  const Bgra black{0, 0, 0, 255};
  for (const Case& c : {Case{ExternalProgramScalingMode::fit, 128, 36, black, red},
                        Case{ExternalProgramScalingMode::fill, 128, 36, red, red},
                        Case{ExternalProgramScalingMode::pixelAccurate, 128, 36, red, red},
                        Case{ExternalProgramScalingMode::pixelAccurate, 32, 18, black, red}}) {
    SCOPED_TRACE(testing::Message() << toString(c.mode) << " " << c.width);
    auto target = std::make_shared<OffscreenMonitorDrawable>(64, 36);
    renderer = MonitorLayerRenderer::make(
        "program", 25, c.mode,
        [&](const std::optional<Uuid>&) {
          return std::optional(MonitorRenderFrame{
              LiveVideoFrameSurface::pixelBuffer(published(solid(c.width, c.height, red))), 1,
              std::nullopt, std::nullopt, std::nullopt, false});
        },
        services);
    renderer->setDrawable(target);
    renderer->drawIfNeeded();
    ASSERT_EQ(target->presentedCount(), 1u);
    EXPECT_EQ(pixel(*target->lastPresented(), 2, 2), c.corner);
    EXPECT_EQ(pixel(*target->lastPresented(), 32, 18), c.middle);
    renderer.reset();
  }
}

TEST_F(MonitorRendererTest, RatesAndLabels) {
  struct Case {
    std::string label;
    double fps, expectedFps;
    MonitorPacingSurface surface;
  };
  const std::vector<Case> cases = {
      {"program", 50, 50, MonitorPacingSurface::program},
      {"externalPreview", 0, 1, MonitorPacingSurface::externalPreview},
      {"sync-check", -3, 1, MonitorPacingSurface::preview},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    make(c.label, c.fps);
    EXPECT_EQ(renderer->framesPerSecond(), c.expectedFps);
    EXPECT_EQ(renderer->pacingSurface(), c.surface);
    EXPECT_EQ(renderer->drawQueueLabel(), "fi.quolbaxen.Vorlantic.monitor-draw." + c.label);
    renderer->start();
    EXPECT_EQ(renderer->timerSchedules(), 1u);
    renderer->setFramesPerSecond(c.expectedFps);  // the current rate: the timer stays
    EXPECT_EQ(renderer->timerSchedules(), 1u);
    renderer->setFramesPerSecond(0);
    EXPECT_EQ(renderer->framesPerSecond(), 1);
    renderer->stop();
  }
}

TEST_F(MonitorRendererTest, TheViewAddsFramingAndPreviewedColourAndScrollingWins) {
  const Uuid camera = Uuid::random();
  MonitorInputFraming stored;
  stored.canvasWidth = 64;
  stored.canvasHeight = 36;
  MonitorInputFraming gliding = stored;
  gliding.transform.width = 0.5;
  MonitorInputFraming scrolling = stored;
  scrolling.transform.height = 0.5;
  MonitorLayerView view;
  view.label = "preview";
  view.framesPerSecond = 25;
  view.inputID = camera;
  view.framing = stored;
  view.provider = [&](const std::optional<Uuid>& id) -> std::optional<MonitorRenderFrame> {
    EXPECT_EQ(id, camera);
    return still({10, 20, 30, 255}, 1, camera);
  };
  std::atomic<bool> scrolls{false};
  view.animatedFraming = [&](const Uuid&) { return std::optional(gliding); };
  view.scrollFraming = [&](const Uuid&) {
    return scrolls ? std::optional(scrolling) : std::nullopt;
  };
  auto coordinator = view.makeCoordinator(services);
  ASSERT_TRUE(view.make(drawable, coordinator));
  const auto renderer = coordinator->renderer();
  ASSERT_TRUE(renderer);
  InputColorAdjustment previewed = InputColorAdjustment::neutral();
  previewed.saturation = 0;
  preview.editColorAdjustment(camera, previewed);
  tick(2);
  ASSERT_EQ(drawable->presentedCount(), 1u);
  const Bgra glided = pixel(*drawable->lastPresented(), 5, 18);  // outside a half-width glide
  EXPECT_EQ(glided, (Bgra{0, 0, 0, 255}));
  const Bgra inside = pixel(*drawable->lastPresented(), 32, 18);
  EXPECT_EQ(inside.r, inside.b);  // the previewed edit shows at once: no saturation
  scrolls = true;
  tick(2);
  EXPECT_EQ(drawable->presentedCount(), 2u);
  EXPECT_EQ(pixel(*drawable->lastPresented(), 32, 2), (Bgra{0, 0, 0, 255}));  // half height
  EXPECT_NE(pixel(*drawable->lastPresented(), 5, 18), (Bgra{0, 0, 0, 255}));  // full width
  MonitorLayerView::dismantle(coordinator);
  tick(2);
  EXPECT_EQ(drawable->presentedCount(), 2u);
}

}  // namespace
}  // namespace vorlantic::monitorrenderertests
