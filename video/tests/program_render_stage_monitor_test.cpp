#include "video/program_render_stage_monitor.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/tests/test_support.h"
#include "platform/user_defaults.h"

namespace vorlantic {
namespace {

constexpr std::uint64_t second = 1'000'000'000;

class ProgramRenderStageMonitorTest : public ::testing::Test {
 protected:
  testsupport::TemporaryFolder folder;
  std::unique_ptr<UserDefaults> defaults =
      std::make_unique<UserDefaults>(folder.path() / "settings.json");

  std::unique_ptr<ProgramRenderStageMonitor> enabledMonitor() {
    auto monitor = std::make_unique<ProgramRenderStageMonitor>(*defaults);
    monitor->setReportingEnabled(true);
    return monitor;
  }
};

TEST_F(ProgramRenderStageMonitorTest, OffUnlessTheUserDefaultSaysOn) {
  ProgramRenderStageMonitor monitor(*defaults);
  EXPECT_FALSE(monitor.isReportingEnabled());
  monitor.record(ProgramRenderStage::canvas, 5'000);
  monitor.recordFrame(25'000'000, 20'000'000);
  monitor.reportIfDue(1);
  const auto report = monitor.reportIfDue(1 + 11 * second);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->readings.empty());
  EXPECT_EQ(report->frameCount, 0u);

  monitor.setReportingEnabled(true);
  EXPECT_EQ(defaults->boolValue("programRenderStageReportingEnabled"), true);
  // A monitor made later reads the stored value.
  EXPECT_TRUE(ProgramRenderStageMonitor(*defaults).isReportingEnabled());
  monitor.setReportingEnabled(false);
  EXPECT_EQ(defaults->boolValue("programRenderStageReportingEnabled"), false);
}

TEST_F(ProgramRenderStageMonitorTest, TheWindowOpensOnTheFirstCallAndClosesAfterTenSeconds) {
  auto monitor = enabledMonitor();
  const std::uint64_t start = 500 * second;
  EXPECT_FALSE(monitor->reportIfDue(start));
  monitor->recordFrame(1'000, 20'000'000);
  EXPECT_FALSE(monitor->reportIfDue(start + 9'900'000'000));
  const auto report = monitor->reportIfDue(start + 10 * second);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->windowNanoseconds, 10 * second);
  EXPECT_EQ(report->frameCount, 1u);
  // The next window starts at the report and begins empty.
  EXPECT_FALSE(monitor->reportIfDue(start + 19 * second));
  const auto next = monitor->reportIfDue(start + 21 * second);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->windowNanoseconds, 11 * second);
  EXPECT_EQ(next->frameCount, 0u);
  EXPECT_TRUE(next->readings.empty());

  // After reset the first call starts a new window again.
  monitor->reset();
  EXPECT_FALSE(monitor->reportIfDue(start + 40 * second));
  EXPECT_TRUE(monitor->reportIfDue(start + 50 * second));
}

TEST_F(ProgramRenderStageMonitorTest, MissesReadingsAndReportOrder) {
  auto monitor = enabledMonitor();
  monitor->reportIfDue(1);
  monitor->recordFrame(25'000'000, 20'000'000);  // a miss
  monitor->recordFrame(20'000'000, 20'000'000);  // exactly on time: not a miss
  monitor->recordFrame(3'000'000, 20'000'000);
  for (int i = 0; i < 95; ++i) monitor->record(ProgramRenderStage::tapCopy, 4'000);
  for (int i = 0; i < 5; ++i) monitor->record(ProgramRenderStage::tapCopy, 1'500'000);
  monitor->record(ProgramRenderStage::canvas, 2'050'000);

  const auto report = monitor->reportIfDue(1 + 10 * second);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->deadlineMissCount, 1u);
  EXPECT_EQ(report->frameCount, 3u);
  const std::vector<ProgramRenderStageReading> readings = {
      {ProgramRenderStage::canvas, 1, 2'050'000, 2'100'000, 2'050'000},
      {ProgramRenderStage::tapCopy, 100, 95 * 4'000 + 5 * 1'500'000, 10'000, 1'500'000},
      {ProgramRenderStage::frame, 3, 48'000'000, 25'000'000, 25'000'000},
  };
  EXPECT_EQ(report->readings, readings);
  EXPECT_EQ(report->logLines(), (std::vector<std::string>{
                                    "Program render stage timing: 1/3 frames over deadline",
                                    "Program render stage canvas: 1 calls, total 2 ms, p95 2100 "
                                    "us, max 2050 us",
                                    "Program render stage tap copy: 100 calls, total 7 ms, p95 10 "
                                    "us, max 1500 us",
                                    "Program render stage frame: 3 calls, total 48 ms, p95 25000 "
                                    "us, max 25000 us",
                                }));
}

TEST_F(ProgramRenderStageMonitorTest, TurningReportingOnClearsWhatWasMeasured) {
  auto monitor = enabledMonitor();
  monitor->reportIfDue(1);
  monitor->record(ProgramRenderStage::layers, 7'000);
  monitor->recordFrame(25'000'000, 20'000'000);
  monitor->setReportingEnabled(true);
  EXPECT_FALSE(monitor->reportIfDue(2 * second));  // the window starts again
  const auto report = monitor->reportIfDue(12 * second);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->readings.empty());
  EXPECT_EQ(report->deadlineMissCount, 0u);
  EXPECT_EQ(report->logLines(),
            std::vector<std::string>{"Program render stage timing: 0/0 frames over deadline"});
}

TEST(ProgramRenderStage, RawValuesAndLogLabels) {
  EXPECT_EQ(fromString<ProgramRenderStage>("tapCopy"), ProgramRenderStage::tapCopy);
  EXPECT_EQ(fromString<ProgramRenderStage>("tap copy"), std::nullopt);
  EXPECT_EQ(fromString<ProgramRenderStage>("Program picture"), std::nullopt);
  const std::pair<ProgramRenderStage, std::string_view> labels[] = {
      {ProgramRenderStage::canvas, "canvas"},
      {ProgramRenderStage::crossfade, "crossfade"},
      {ProgramRenderStage::layers, "layers"},
      {ProgramRenderStage::programPicture, "Program picture"},
      {ProgramRenderStage::copy, "copy"},
      {ProgramRenderStage::composite, "composite"},
      {ProgramRenderStage::tapCopy, "tap copy"},
      {ProgramRenderStage::encode, "encode"},
      {ProgramRenderStage::frame, "frame"},
  };
  for (std::size_t i = 0; i < allProgramRenderStages.size(); ++i) {
    EXPECT_EQ(allProgramRenderStages[i], labels[i].first);
    EXPECT_EQ(logLabel(labels[i].first), labels[i].second);
  }
}

}  // namespace
}  // namespace vorlantic
