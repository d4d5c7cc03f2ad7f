// The launch check over a module source that answers as the helper would. It runs once per
// program, as in the application, so one test walks it through.

#include "audio/engine/vst3/catalog/vst3_launch_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/main_queue.h"
#include "platform/testing/temporary_folder.h"

namespace vorlantic {
namespace vst3_launch_check_test {
namespace {

TEST(VST3LaunchCheck, ReadsShowsProgressEndsWithItsNoticeAndNeverStartsAgain) {
  testsupport::TemporaryFolder folder;
  VST3ModuleSource source;
  source.installed = [] {
    return VST3InstalledModules{{"/m/Echo.vst3", VST3ModuleFingerprint{1, 1, 1}},
                                {"/m/Hang.vst3", VST3ModuleFingerprint{2, 2, 2}}};
  };
  source.read = [](const std::vector<std::string>& paths, const VST3ScanProgressHandler& progress) {
    for (std::size_t i = 0; i < paths.size(); ++i)
      progress({std::filesystem::path(paths[i]).filename().string(), static_cast<std::int64_t>(i),
                static_cast<std::int64_t>(paths.size())});
    progress({"", 2, 2});
    VST3ScanReport report;
    report.scanned = {{"/m/Echo.vst3", {}, {}}};
    report.leftOut["/m/Hang.vst3"] = VST3LeftOutReason::hung;
    return report;
  };
  std::vector<std::string> lines;
  VST3LaunchCheck& check = VST3LaunchCheck::shared();
  bool toldAtEnd = false;
  check.whenFinished([&] { toldAtEnd = true; });
  EXPECT_TRUE(toldAtEnd);  // never started: nothing to wait for
  check.start({VST3CatalogCacheStore{folder.path() / "catalog-v2.json"}, source},
              [&](const std::string& line) { lines.push_back(line); });
  toldAtEnd = false;
  check.whenFinished([&] { toldAtEnd = true; });
  ASSERT_TRUE(
      MainQueue::shared().runUntil([&] { return check.isFinished(); }, std::chrono::seconds(60)));
  EXPECT_TRUE(toldAtEnd);
  EXPECT_EQ(lines,
            (std::vector<std::string>{VST3LaunchCheck::message,
                                      "Reading new audio effects: Echo.vst3 \u00B7 0 of 2",
                                      "Reading new audio effects: Hang.vst3 \u00B7 1 of 2",
                                      "Reading new audio effects: Finishing\u2026 \u00B7 2 of 2"}));
  EXPECT_EQ(check.scanProgress(), std::nullopt);
  EXPECT_EQ(check.takeNotice(),
            "Left out, as it failed while being read: Hang. See Settings \u25B8 Effects.");
  EXPECT_EQ(check.takeNotice(), std::nullopt);  // shown once

  // A report after the end opens no window; a second start does nothing.
  check.show({"Late.vst3", 0, 1});
  check.start({std::nullopt, source}, [&](const std::string& line) { lines.push_back(line); });
  MainQueue::shared().runUntilIdle();
  EXPECT_EQ(lines.size(), 4u);
  EXPECT_EQ(check.scanProgress(), std::nullopt);
}

}  // namespace
}  // namespace vst3_launch_check_test
}  // namespace vorlantic
