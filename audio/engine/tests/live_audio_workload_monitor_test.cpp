#include "audio/engine/live/live_audio_workload_monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/testing/allocation_counter.h"

namespace vorlantic {
namespace {

constexpr std::uint64_t kWorkloadStart = 1'000'000'000;

TEST(LiveAudioWorkloadMonitor, TheWindowClosesAtTenSecondsToTheNanosecond) {
  LiveAudioWorkloadMonitor monitor;
  EXPECT_FALSE(monitor.reportIfDue(kWorkloadStart));
  monitor.recordSource(Uuid::random(), 1000, 0);
  EXPECT_FALSE(monitor.reportIfDue(kWorkloadStart + 9'999'999'999));
  const auto report = monitor.reportIfDue(kWorkloadStart + 10'000'000'000);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->windowNanoseconds, 10'000'000'000u);
  // The next window opened at the same instant.
  EXPECT_FALSE(monitor.reportIfDue(kWorkloadStart + 19'999'999'999));
  EXPECT_TRUE(monitor.reportIfDue(kWorkloadStart + 20'000'000'000));
}

TEST(LiveAudioWorkloadMonitor, SourcesWithoutBlocksAreLeftOutAndTheBusiestComesFirst) {
  LiveAudioWorkloadMonitor monitor;
  const Uuid quiet = Uuid::random();
  const Uuid light = Uuid::random();
  const Uuid busy = Uuid::random();
  monitor.prepareSource(quiet);
  monitor.reportIfDue(kWorkloadStart);
  monitor.recordSource(light, 15'000, 5'000);
  monitor.recordSource(busy, 2'050'000, 1'000'000);
  monitor.recordSource(busy, 25'000'000, 0);
  monitor.recordRender(100'000, 40'000);
  const auto report = monitor.reportIfDue(kWorkloadStart + 10'000'000'000);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->sources.size(), 2u);
  EXPECT_EQ(report->sources[0],
            (LiveAudioSourceWorkload{busy, 2, 27'050'000, 25'000'000, 25'000'000, 1'000'000,
                                     1'010'000, 1'000'000}));
  EXPECT_EQ(report->sources[1],
            (LiveAudioSourceWorkload{light, 1, 15'000, 20'000, 15'000, 5'000, 10'000, 5'000}));
  EXPECT_EQ(report->renderCount, 1u);
  EXPECT_EQ(report->renderP95Nanoseconds, 110'000u);
  EXPECT_EQ(report->mixEffectMaximumNanoseconds, 40'000u);
  // Meters stay and were reset: nothing recorded, nothing reported.
  const auto next = monitor.reportIfDue(kWorkloadStart + 20'000'000'000);
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->sources.empty());
  EXPECT_EQ(next->renderCount, 0u);
}

TEST(LiveAudioWorkloadMonitor, DerivedSharesAndTheSummaryLine) {
  LiveAudioWorkloadReport report;
  report.windowNanoseconds = 10'000'000'000;
  report.renderCount = 2000;
  report.renderTotalNanoseconds = 1'000'000'000;
  report.renderP95Nanoseconds = 120'000;
  report.renderMaximumNanoseconds = 950'000;
  report.mixEffectTotalNanoseconds = 50'000'000;
  report.mixEffectP95Nanoseconds = 30'500;
  report.mixEffectMaximumNanoseconds = 99'999;
  report.sources.push_back({Uuid::random(), 1000, 2'500'000'000, 1, 2, 100'000'000, 3, 4});
  report.sources.push_back({Uuid::random(), 1000, 500'000'000, 1, 2, 0, 3, 4});
  EXPECT_DOUBLE_EQ(report.coresOfWork(), 0.4);
  EXPECT_DOUBLE_EQ(report.effectCoresOfWork(), 0.015);
  EXPECT_DOUBLE_EQ(report.busiestSourceShare(), 0.25);
  EXPECT_EQ(report.summaryLine(),
            "Audio worker load: 0.40 cores of work across 2 source lanes, of which plug-ins 0.01; "
            "busiest lane 25% of a core. Render 2000 passes, p95 120 us, max 950 us; mix chain p95 "
            "30 us, max 99 us");
  EXPECT_EQ(LiveAudioWorkloadReport{}.coresOfWork(), 0.0);
  EXPECT_EQ(LiveAudioWorkloadReport{}.busiestSourceShare(), 0.0);
}

TEST(LiveAudioWorkloadMonitor, TwentySourcesGiveTwelveLinesWithTheirIdsPrivate) {
  LiveAudioWorkloadMonitor monitor;
  monitor.reportIfDue(kWorkloadStart);
  std::vector<Uuid> sources;
  for (int i = 0; i < 20; ++i) {
    sources.push_back(Uuid::random());
    monitor.recordSource(sources.back(), 1'000'000 * static_cast<std::uint64_t>(i + 1), 2'000);
  }
  const auto report = monitor.reportIfDue(kWorkloadStart + 10'000'000'000);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->sources.size(), 20u);
  EXPECT_NE(report->summaryLine().find("across 20 source lanes"), std::string::npos);
  const std::vector<std::string> lines = report->sourceLines();
  ASSERT_EQ(lines.size(), 12u);
  const std::string busiest = sources.back().string();
  EXPECT_EQ(lines[0],
            "Audio worker source <private:" + VorlanticLog::privateHash(busiest) +
                ">: 1 blocks, total 20 ms, p95 20000 us, max 20000 us; effects p95 10 us, "
                "max 2 us");
  for (const std::string& line : lines) EXPECT_EQ(line.find(busiest), std::string::npos);
  LiveAudioWorkloadMonitor::log(*report);
}

TEST(LiveAudioWorkloadMonitor, ResetForgetsSourcesAndTheWindow) {
  LiveAudioWorkloadMonitor monitor;
  monitor.reportIfDue(kWorkloadStart);
  const Uuid source = Uuid::random();
  monitor.recordSource(source, 1000, 0);
  monitor.reset();
  EXPECT_FALSE(monitor.reportIfDue(kWorkloadStart + 20'000'000'000));
  monitor.recordSource(source, 1000, 0);
  monitor.removeSource(source);
  const auto report = monitor.reportIfDue(kWorkloadStart + 30'000'000'000);
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->sources.empty());
}

TEST(LiveAudioWorkloadMonitor, AFullRingCountsTheRestAsDropped) {
  LiveAudioWorkloadMonitor monitor;
  monitor.reportIfDue(kWorkloadStart);
  const Uuid source = Uuid::random();
  for (std::size_t i = 0; i < LiveAudioWorkloadMonitor::ringCapacity + 5; ++i)
    monitor.recordSource(source, 1000, 0);
  const auto report = monitor.reportIfDue(kWorkloadStart + 10'000'000'000);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->sources.size(), 1u);
  EXPECT_EQ(report->sources[0].blockCount, LiveAudioWorkloadMonitor::ringCapacity);
  EXPECT_EQ(report->droppedRecordCount, 5u);
  // The count is per window.
  monitor.recordSource(source, 1000, 0);
  EXPECT_EQ(monitor.reportIfDue(kWorkloadStart + 20'000'000'000)->droppedRecordCount, 0u);
}

}  // namespace

namespace workload_monitor_test {

constexpr std::uint64_t kBlocks = 50'000;

// Records kBlocks blocks on its own thread and answers how many allocations and frees
// the recording made there.
template <class Record>
std::thread recorder(std::atomic<int>& running, std::uint64_t& allocations, Record record) {
  return std::thread([&running, &allocations, record] {
    const AllocationCounter counter;
    for (std::uint64_t i = 0; i < kBlocks; ++i) record(i);
    allocations = counter.allocations() + counter.frees();
    running.fetch_sub(1, std::memory_order_release);
  });
}

}  // namespace workload_monitor_test

TEST(LiveAudioWorkloadMonitor, TheWorkerAndTwoLanesRecordWithoutAllocatingWhileReportsAreBuilt) {
  using workload_monitor_test::kBlocks;
  LiveAudioWorkloadMonitor monitor;
  const Uuid first = Uuid::random();
  const Uuid second = Uuid::random();
  monitor.prepareSource(first);
  monitor.prepareSource(second);
  std::uint64_t now = 1'000'000'000;
  monitor.reportIfDue(now);

  std::atomic<int> running{3};
  std::uint64_t workerAllocations = 1;
  std::uint64_t firstLaneAllocations = 1;
  std::uint64_t secondLaneAllocations = 1;
  std::vector<std::thread> threads;
  threads.push_back(workload_monitor_test::recorder(
      running, workerAllocations,
      [&monitor](std::uint64_t i) { monitor.recordRender(100'000 + i % 7, 10'000); }));
  threads.push_back(workload_monitor_test::recorder(
      running, firstLaneAllocations,
      [&monitor, first](std::uint64_t i) { monitor.recordSource(first, 20'000 + i % 3, 1'000); }));
  threads.push_back(workload_monitor_test::recorder(
      running, secondLaneAllocations, [&monitor, second](std::uint64_t i) {
        monitor.recordSource(second, 30'000, 2'000 + i % 5);
      }));

  // This normal thread builds a report every turn while the three record.
  std::uint64_t firstBlocks = 0;
  std::uint64_t secondBlocks = 0;
  std::uint64_t renders = 0;
  std::uint64_t dropped = 0;
  std::uint64_t reports = 0;
  const auto collect = [&] {
    now += LiveAudioWorkloadMonitor::windowNanoseconds;
    const auto report = monitor.reportIfDue(now);
    ASSERT_TRUE(report);
    ++reports;
    for (const LiveAudioSourceWorkload& source : report->sources) {
      (source.sourceID == first ? firstBlocks : secondBlocks) += source.blockCount;
      ASSERT_TRUE(source.sourceID == first || source.sourceID == second);
      // Whole records only: the second lane's blocks all take 30 us.
      if (source.sourceID == second) {
        EXPECT_EQ(source.totalNanoseconds, source.blockCount * 30'000);
      }
    }
    renders += report->renderCount;
    dropped += report->droppedRecordCount;
  };
  while (running.load(std::memory_order_acquire) > 0) collect();
  for (std::thread& thread : threads) thread.join();
  collect();

  EXPECT_EQ(workerAllocations, 0u);
  EXPECT_EQ(firstLaneAllocations, 0u);
  EXPECT_EQ(secondLaneAllocations, 0u);
  EXPECT_GT(reports, 1u);
  // Every block is either in a report or counted as dropped.
  EXPECT_EQ(firstBlocks + secondBlocks + renders + dropped, 3 * kBlocks);
  EXPECT_LE(firstBlocks, kBlocks);
  EXPECT_LE(secondBlocks, kBlocks);
  EXPECT_LE(renders, kBlocks);
}

}  // namespace vorlantic
