#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/main_queue.h"
#include "platform/testing/allocation_counter.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/virtual_time.h"
#include "platform/user_defaults.h"
#include "video/image/render_context.h"
#include "video/monitor/monitor_drawable.h"
#include "video/monitor/monitor_framing.h"
#include "video/monitor/monitor_layer_renderer.h"
#include "video/monitor/monitor_pacing_monitor.h"
#include "video/monitor/program_tap_monitor_frame_provider.h"
#include "video/monitor/video_monitor_view.h"
#include "video/picture/color_look_store.h"
#include "video/picture/live_picture_preview.h"
#include "video/picture/shared_input_pictures.h"
#include "video/tests/picture_fixtures.h"

namespace vorlantic::monitortests {
namespace {

using namespace std::chrono_literals;
using picturetesting::Bgra;
using picturetesting::pixel;
using picturetesting::solid;

constexpr Bgra kRed{0, 0, 255, 255};
constexpr Bgra kGreen{0, 255, 0, 255};
constexpr Bgra kBlue{255, 0, 0, 255};
constexpr Bgra kBlack{0, 0, 0, 255};

// Columns: the first quarter red, the middle half green, the last quarter blue.
PixelBuffer banded(int width, int height) {
  PixelBuffer buffer = solid(width, height, kGreen);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      std::uint8_t* p = buffer.mutableRow(r) + c * 4;
      const Bgra colour = c < width / 4 ? kRed : c >= width * 3 / 4 ? kBlue : kGreen;
      p[0] = static_cast<std::uint8_t>(colour.b);
      p[1] = static_cast<std::uint8_t>(colour.g);
      p[2] = static_cast<std::uint8_t>(colour.r);
    }
  buffer.publish();
  return buffer;
}

PixelBuffer drawn(const Image& image, int width, int height) {
  PixelBuffer into = *PixelBuffer::make(width, height);
  RenderContext context;
  EXPECT_TRUE(context.render(image, into));
  return into;
}

struct ScalingCase {
  const char* name;
  int pictureWidth, pictureHeight;
  ExternalProgramScalingMode mode;
  // (column, row) from the top left of the 1920 × 1080 drawable, and the colour there.
  std::vector<std::tuple<int, int, Bgra>> expected;
};

TEST(MonitorFraming, ScalesOntoTheDrawableByItsMode) {
  const std::vector<ScalingCase> cases = {
      // The whole picture at half size: its bands where they fall.
      {"fit 16:9",
       3840,
       2160,
       ExternalProgramScalingMode::fit,
       {{100, 540, kRed}, {960, 540, kGreen}, {1800, 540, kBlue}, {100, 2, kRed}}},
      // Only the central 1920 × 1080 pixels: all of them green.
      {"pixelAccurate",
       3840,
       2160,
       ExternalProgramScalingMode::pixelAccurate,
       {{0, 0, kGreen}, {1919, 1079, kGreen}, {960, 540, kGreen}}},
      // A 32:9 picture fitted: the whole of it, black bars above and below.
      {"fit 32:9",
       3840,
       1080,
       ExternalProgramScalingMode::fit,
       {{960, 100, kBlack}, {960, 1000, kBlack}, {100, 540, kRed}, {1800, 540, kBlue}}},
      // The same filled: covers the drawable, a quarter cut off each side (its green).
      {"fill 32:9",
       3840,
       1080,
       ExternalProgramScalingMode::fill,
       {{0, 0, kGreen}, {1919, 1079, kGreen}, {0, 540, kGreen}, {1919, 540, kGreen}}},
  };
  for (const ScalingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Image picture = Image::buffer(banded(c.pictureWidth, c.pictureHeight));
    const PixelBuffer shown =
        drawn(MonitorFraming::scaledToDrawable(picture, c.mode, 1920, 1080), 1920, 1080);
    for (const auto& [column, row, colour] : c.expected) {
      SCOPED_TRACE(testing::Message() << column << "," << row);
      EXPECT_EQ(pixel(shown, column, row), colour);
    }
  }
}

TEST(MonitorFraming, AFramingThatLeavesTheCanvasEmptyShowsBlackThereUnderEveryMode) {
  MonitorInputFraming framing;
  framing.canvasWidth = 1920;
  framing.canvasHeight = 1080;
  framing.transform.centerX = 0.25;
  framing.transform.width = 0.5;
  framing.transform.height = 0.5;
  const Image picture = Image::buffer(solid(1920, 1080, kGreen));
  for (const ExternalProgramScalingMode mode :
       {ExternalProgramScalingMode::fit, ExternalProgramScalingMode::fill,
        ExternalProgramScalingMode::pixelAccurate}) {
    SCOPED_TRACE(toString(mode));
    const Image framed = MonitorFraming::framed(picture, framing);
    EXPECT_EQ(framed.extent(), ImageRect::make(0, 0, 1920, 1080));
    const PixelBuffer shown =
        drawn(MonitorFraming::scaledToDrawable(framed, mode, 1920, 1080), 1920, 1080);
    EXPECT_EQ(pixel(shown, 480, 540), kGreen);   // the input, left half, centred
    EXPECT_EQ(pixel(shown, 1440, 540), kBlack);  // the empty right half
    EXPECT_EQ(pixel(shown, 480, 100), kBlack);   // above the half-height input
  }
}

// Pacing.

class PacingTest : public testing::Test {
 protected:
  testsupport::TemporaryFolder home{"vorlantic-pacing"};
  UserDefaults defaults{home.path() / "settings.json"};
  MonitorPacingMonitor pacing{defaults};
  static constexpr std::uint64_t start = 1'000'000'000;

  void SetUp() override { pacing.setReportingEnabled(true); }

  std::vector<MonitorPacingReport> afterTenSeconds() {
    EXPECT_TRUE(pacing.reportIfDue(start).empty());
    return pacing.reportIfDue(start + MonitorPacingMonitor::windowLengthNanoseconds);
  }
};

TEST_F(PacingTest, TheSwitchIsStoredAndReadBack) {
  EXPECT_EQ(defaults.boolValue("monitorPacingReportingEnabled"), true);
  MonitorPacingMonitor again(defaults);
  EXPECT_TRUE(again.isReportingEnabled());
  again.setReportingEnabled(false);
  EXPECT_FALSE(MonitorPacingMonitor(defaults).isReportingEnabled());
}

TEST_F(PacingTest, ReportsAfterTenSecondsOnlySurfacesThatTicked) {
  EXPECT_TRUE(pacing.reportIfDue(start).empty());  // starts the window
  pacing.recordTick(MonitorPacingSurface::preview, 1, std::nullopt, 50, std::nullopt);
  pacing.recordPresentation(MonitorPacingSurface::program, 1.0, 50, std::nullopt);
  EXPECT_TRUE(pacing.reportIfDue(start + 9'999'999'999).empty());
  const auto reports = pacing.reportIfDue(start + 10'000'000'000);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].surface, MonitorPacingSurface::preview);
  EXPECT_EQ(reports[0].windowNanoseconds, 10'000'000'000u);
  EXPECT_EQ(MonitorPacingMonitor::line(reports[0]),
            "Monitor pacing [preview] display rate unknown, 50 fps content: 1 ticks, 0 new, 0 "
            "repeated, 0 skipped; presented 0, not presented 0; holds none; 0 off-pattern, "
            "longest 0 ms");
}

TEST_F(PacingTest, CountsNewRepeatedAndSkippedPicturesPerSource) {
  const Uuid camera = Uuid::random();
  const Uuid other = Uuid::random();
  auto tick = [&](std::uint64_t n, std::optional<Uuid> source) {
    pacing.recordTick(MonitorPacingSurface::preview, n, source, 50, 60.0);
  };
  tick(10, camera);  // first: nothing to compare with
  tick(10, camera);  // repeated
  tick(14, camera);  // 1 new, 3 skipped
  tick(20, other);   // another input: nothing counted
  tick(21, other);   // 1 new
  tick(5, other);    // numbering restarted: nothing
  pacing.recordTick(MonitorPacingSurface::preview, std::nullopt, std::nullopt, 50, std::nullopt);
  const auto reports = afterTenSeconds();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].ticks, 7u);
  EXPECT_EQ(reports[0].newFrames, 2u);
  EXPECT_EQ(reports[0].repeatedFrames, 1u);
  EXPECT_EQ(reports[0].skippedFrames, 3u);
  EXPECT_EQ(reports[0].displayHertz, 60.0);
}

TEST_F(PacingTest, MemoryOutlivesTheWindow) {
  pacing.recordTick(MonitorPacingSurface::program, 3, std::nullopt, 25, std::nullopt);
  ASSERT_EQ(afterTenSeconds().size(), 1u);
  pacing.recordTick(MonitorPacingSurface::program, 3, std::nullopt, 25, std::nullopt);
  const auto next = pacing.reportIfDue(start + 2 * MonitorPacingMonitor::windowLengthNanoseconds);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].repeatedFrames, 1u);
}

TEST_F(PacingTest, HoldsAndOffPatternPresentations) {
  struct Case {
    const char* name;
    std::optional<double> hertz;
    double fps;
    std::vector<double> times;
    std::string holds;
    std::uint64_t offPattern, notPresented;
    std::int64_t longest;
  };
  const std::vector<Case> cases = {
      // 16.6 ms and 16.7 ms both land in the 17 ms bucket.
      {"buckets", std::nullopt, 60, {1.0, 1.0166, 1.0333}, "17ms\u00d72", 0, 0, 17},
      // 60 Hz display, 50 fps: 17 and 33 ms are on pattern, 50 ms is not.
      {"tolerance",
       60.0,
       50,
       {1.0, 1.017, 1.050, 1.100},
       "17ms\u00d71 33ms\u00d71 50ms\u00d71",
       1,
       0,
       50},
      // A picture not shown counts once and leaves the measurement to the last one shown.
      {"not shown", std::nullopt, 50, {1.0, 0, 1.02}, "20ms\u00d71", 0, 1, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pacing.setReportingEnabled(true);
    pacing.recordTick(MonitorPacingSurface::external, 1, std::nullopt, c.fps, c.hertz);
    for (const double t : c.times)
      pacing.recordPresentation(MonitorPacingSurface::external, t, c.fps, c.hertz);
    const auto reports = afterTenSeconds();
    ASSERT_EQ(reports.size(), 1u);
    const std::string line = MonitorPacingMonitor::line(reports[0]);
    EXPECT_NE(line.find("; holds " + c.holds + "; "), std::string::npos) << line;
    EXPECT_EQ(reports[0].offPatternCount, c.offPattern);
    EXPECT_EQ(reports[0].notPresentedCount, c.notPresented);
    EXPECT_EQ(reports[0].longestHoldMilliseconds, c.longest);
  }
}

TEST_F(PacingTest, TheFullLineWithADisplayRate) {
  pacing.recordTick(MonitorPacingSurface::externalPreview, 1, std::nullopt, 29.97, 59.94);
  pacing.recordTick(MonitorPacingSurface::externalPreview, 2, std::nullopt, 29.97, std::nullopt);
  pacing.recordPresentation(MonitorPacingSurface::externalPreview, 2.0, 29.97, std::nullopt);
  pacing.recordPresentation(MonitorPacingSurface::externalPreview, 2.1, 29.97, std::nullopt);
  const auto reports = afterTenSeconds();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(MonitorPacingMonitor::line(reports[0]),
            "Monitor pacing [externalPreview] 60 Hz display, 30 fps content: 2 ticks, 1 new, 0 "
            "repeated, 0 skipped; presented 2, not presented 0; holds 100ms\u00d71; 1 "
            "off-pattern, longest 100 ms");
}

TEST_F(PacingTest, OffCountsNothing) {
  pacing.setReportingEnabled(false);
  // Off, every monitor may report every tick: no lock, no allocation.
  EXPECT_NO_ALLOCATION(
      pacing.recordTick(MonitorPacingSurface::program, 1, std::nullopt, 25, std::nullopt));
  EXPECT_NO_ALLOCATION(
      pacing.recordPresentation(MonitorPacingSurface::program, 1.5, 25, std::nullopt));
  EXPECT_NO_ALLOCATION(pacing.logIfDue());
  pacing.setReportingEnabled(true);  // switching on starts over
  EXPECT_TRUE(afterTenSeconds().empty());
}

// The main-thread monitor.

class VideoMonitorViewTest : public testing::Test {
 protected:
  ColorLookStore looks{[](const std::filesystem::path&) -> CubeLUT { throw Error("no look"); },
                       [](const std::string&) {}, false};
  SharedInputPictures pictures;
  LivePicturePreview preview;
  MonitorServices services{&looks, nullptr, &pictures, &preview};
  int asks = 0;
  VideoMonitorView::NeedsDisplay needsDisplay = [this] { ++asks; };

  static LiveVideoFrame frame(Bgra colour, std::uint64_t revision) {
    PixelBuffer buffer = solid(32, 18, colour);
    buffer.publish();
    return {{Uuid::random(), MediaStreamKind::video, {}},
            LiveVideoFrameSurface::pixelBuffer(buffer),
            revision};
  }
};

TEST_F(VideoMonitorViewTest, ASourceWithAFrameDrawsOnTheNextDisplayPass) {
  auto source = std::make_shared<VideoMonitorSource>(frame(kRed, 1));
  const VideoMonitorView view{source, ExternalProgramScalingMode::fit, {}, {}, {}};
  auto coordinator = view.makeCoordinator(services);
  auto drawable = std::make_shared<OffscreenMonitorDrawable>(64, 36);
  view.make(drawable, coordinator, needsDisplay);
  EXPECT_EQ(asks, 1);
  coordinator->draw();
  ASSERT_EQ(drawable->presentedCount(), 1u);
  EXPECT_EQ(pixel(*drawable->lastPresented(), 32, 18), kRed);
  source->publish(frame(kBlue, 2));
  EXPECT_EQ(asks, 2);
  coordinator->draw();
  EXPECT_EQ(pixel(*drawable->lastPresented(), 32, 18), kBlue);
  VideoMonitorView::dismantle(coordinator);
  coordinator->draw(*drawable);  // no frame: nothing presented, the last picture stays
  EXPECT_EQ(drawable->presentedCount(), 2u);
}

TEST_F(VideoMonitorViewTest, AttachingMovesOrKeepsTheOneCallback) {
  auto first = std::make_shared<VideoMonitorSource>();
  auto second = std::make_shared<VideoMonitorSource>();
  VideoMonitorView view{first, ExternalProgramScalingMode::fit, {}, {}, {}};
  auto coordinator = view.makeCoordinator(services);
  auto drawable = std::make_shared<OffscreenMonitorDrawable>(64, 36);
  view.make(drawable, coordinator, needsDisplay);
  view.update(drawable, coordinator, needsDisplay);  // the same source: a redraw, one callback
  EXPECT_EQ(asks, 2);
  first->publish(frame(kRed, 1));
  EXPECT_EQ(asks, 3);
  view.source = second;
  view.update(drawable, coordinator, needsDisplay);
  const int moved = asks;
  first->publish(frame(kRed, 2));
  EXPECT_EQ(asks, moved);  // the first source no longer calls
  second->publish(frame(kGreen, 3));
  EXPECT_EQ(asks, moved + 1);
  second.reset();  // released while attached: detaching only clears the coordinator
  view.source.reset();
  VideoMonitorView::dismantle(coordinator);
  EXPECT_FALSE(coordinator->isAttached());
  EXPECT_FALSE(coordinator->frame());
}

TEST_F(VideoMonitorViewTest, LookAndPendingEditChangesAskForDisplay) {
  const Uuid camera = Uuid::random();
  VideoMonitorView view{
      std::make_shared<VideoMonitorSource>(), ExternalProgramScalingMode::fit, {}, {}, {}};
  auto coordinator = view.makeCoordinator(services);
  auto drawable = std::make_shared<OffscreenMonitorDrawable>(64, 36);
  view.make(drawable, coordinator, needsDisplay);
  preview.editColorAdjustment(camera, InputColorAdjustment::neutral());
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(asks, 1);  // without an input id, edits are not watched
  view.inputID = camera;
  view.update(drawable, coordinator, needsDisplay);
  InputColorAdjustment grey = InputColorAdjustment::neutral();
  grey.saturation = 0;
  preview.editColorAdjustment(camera, grey);
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(asks, 3);
}

TEST(VideoMonitorFailures, TwoWithinFiveSecondsWriteOneLine) {
  VirtualTimeEnvironment time;
  time.fastForwardBy(6s);
  VideoMonitorView::Coordinator::reportSubmissionFailure("first");
  time.fastForwardBy(5s);
  EXPECT_TRUE(VideoMonitorView::Coordinator::reportSubmissionFailure("one"));
  time.fastForwardBy(4s);
  EXPECT_FALSE(VideoMonitorView::Coordinator::reportSubmissionFailure("another monitor"));
  time.fastForwardBy(1s);
  EXPECT_TRUE(VideoMonitorView::Coordinator::reportSubmissionFailure("later"));
}

}  // namespace
}  // namespace vorlantic::monitortests
