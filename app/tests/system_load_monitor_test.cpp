#include "app/services/system_load_monitor.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/main_queue.h"
#include "platform/testing/temporary_folder.h"
#include "platform/testing/virtual_time.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Ticks = SystemLoadMonitor::CPUTicks;

TEST(SystemLoadMonitor, BusyPercentRoundsHalvesUpAndRefusesCountersThatRanBack) {
  const struct {
    Ticks from, to;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {{0, 0}, {300, 100}, 75},           {{1000, 1000}, {1001, 1199}, 1},  // 0.5 rounds up
      {{1000, 1000}, {1199, 1001}, 100},                                    // 99.5 rounds up
      {{10, 10}, {10, 10}, std::nullopt}, {{10, 10}, {9, 20}, std::nullopt},
      {{10, 10}, {20, 9}, std::nullopt},  {{0, 0}, {0, 50}, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SystemLoadMonitor::busyPercent(c.from, c.to), c.expected)
        << c.to.busy << "/" << c.to.idle;
}

TEST(SystemLoadMonitor, ReadsBusyAndIdleTicksFromProcStat) {
  const struct {
    const char* text;
    std::optional<Ticks> expected;
  } cases[] = {
      // user nice system idle iowait irq softirq steal guest guest_nice
      {"cpu  100 20 30 400 50 6 7 8 90 10\ncpu0 1 2 3 4 5 6 7 8 9 10\n",
       Ticks{100 + 20 + 30 + 6 + 7 + 8, 400 + 50}},
      {"cpu 1 2 3 4\n", Ticks{6, 4}},
      {"cpu 1 2 3\n", std::nullopt},
      {"cpu0 1 2 3 4 5 6 7 8\n", std::nullopt},
      {"cpu 1 x 3 4\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemLoadMonitor::cpuTicks(c.text), c.expected) << c.text;
}

void writeLoadFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(SystemLoadMonitor, TheBusiestCardWinsClampedToAPercent) {
  const struct {
    std::vector<std::pair<std::string, std::string>> cards;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {{{"card0", "40\n"}, {"card1", "70\n"}}, 70},
      {{{"card0", "130\n"}}, 100},
      {{{"card0", "-5\n"}}, 0},
      {{{"card0", "garbage"}, {"card1", "12"}}, 12},
      {{{"card0-DP-1", "90"}, {"renderD128", "90"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    testsupport::TemporaryFolder drm("drm");
    for (const auto& [card, value] : c.cards)
      writeLoadFile(drm.path() / card / "device" / "gpu_busy_percent", value);
    EXPECT_EQ(SystemLoadMonitor::readGPUPercent(drm.path()), c.expected);
  }
  EXPECT_EQ(SystemLoadMonitor::readGPUPercent("/nonexistent/drm"), std::nullopt);
}

TEST(SystemLoadMonitor, SamplesEverySecondAndPublishesOnlyChanges) {
  VirtualTimeEnvironment time;
  testsupport::TemporaryFolder folder("load");
  const fs::path stat = folder.path() / "stat";
  writeLoadFile(stat, "cpu 0 0 0 0\n");
  int reads = 0;
  auto gpu = std::make_shared<SystemLoadMonitor::GPUUtilisationSampler>([&] {
    ++reads;
    return std::optional<std::int64_t>(30);
  });
  SystemLoadMonitor first({stat, gpu});
  SystemLoadMonitor second({stat, gpu});
  std::vector<SystemLoad> published;
  auto subscription = first.load().subscribe(
      MainQueue::shared(), [&](const SystemLoad& load) { published.push_back(load); });
  time.runUntilIdle();
  published.clear();

  first.start();
  second.start();
  // Two monitors within 0.9 s: one read of the cards, the same figure for both.
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(first.load().get(), (SystemLoad{std::nullopt, 30}));
  EXPECT_EQ(second.load().get(), (SystemLoad{std::nullopt, 30}));

  writeLoadFile(stat, "cpu 300 0 0 100\n");
  time.fastForwardBy(1s);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(first.load().get(), (SystemLoad{75, 30}));

  // The same ticks again: no percent; then the same reading twice publishes once.
  time.fastForwardBy(1s);
  EXPECT_EQ(first.load().get(), (SystemLoad{std::nullopt, 30}));
  time.fastForwardBy(1s);
  time.runUntilIdle();
  EXPECT_EQ(published, (std::vector<SystemLoad>{{std::nullopt, 30}, {75, 30}, {std::nullopt, 30}}));

  // A failed read keeps the previous ticks, so the next one measures across the gap.
  fs::remove(stat);
  time.fastForwardBy(1s);
  writeLoadFile(stat, "cpu 400 0 0 200\n");
  time.fastForwardBy(1s);
  EXPECT_EQ(first.load().get(), (SystemLoad{50, 30}));
}

}  // namespace
}  // namespace vorlantic
