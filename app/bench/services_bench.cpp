// The services' per-second work beside what it is measured against in the same run: one
// load sample beside one plain read of /proc/stat (target: at most 3 times), and merging
// the statistics card's volumes and comparing two snapshots (a sample's share of a 20 ms
// frame: at most 1%).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "app/services/system_load_monitor.h"
#include "app/statistics/statistics_sampling.h"

namespace vorlantic {
namespace {

void PlainProcStatRead(benchmark::State& state) {
  char buffer[8192];
  for (auto _ : state) {
    const int descriptor = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    ::close(descriptor);
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(PlainProcStatRead);

void LoadSample(benchmark::State& state) {
  // The cards are read at most once per 0.9 s, so a sample is mostly the /proc/stat read.
  SystemLoadMonitor::Sources sources;
  sources.gpu = std::make_shared<SystemLoadMonitor::GPUUtilisationSampler>(
      [] { return SystemLoadMonitor::readGPUPercent("/sys/class/drm"); });
  SystemLoadMonitor monitor(sources);
  for (auto _ : state) {
    monitor.sample();
    benchmark::DoNotOptimize(monitor.load().get());
  }
}
BENCHMARK(LoadSample);

StatisticsSnapshot snapshotOfEightDestinations() {
  StatisticsSnapshot snapshot;
  snapshot.isStreaming = true;
  for (int i = 0; i < 8; ++i)
    snapshot.destinations.push_back(
        {"Destination " + std::to_string(i), StatisticsSnapshot::Live{}, 4500 + i, 60 + i});
  return snapshot;
}

void MergeThreeVolumes(benchmark::State& state) {
  const std::vector<std::pair<std::string, std::filesystem::path>> uses = {
      {"Program recording", "/fast/rec"}, {"Input recording", "/slow/in"}, {"Replay", "/other/r"}};
  const StatisticsSampling::VolumeReader reader = [](const std::filesystem::path& folder) {
    return std::optional<StatisticsSampling::VolumeReading>(StatisticsSampling::VolumeReading{
        folder.begin()->string() + (++folder.begin())->string(), "Disk", 100, 200});
  };
  for (auto _ : state) benchmark::DoNotOptimize(StatisticsSampling::volumes(uses, reader));
}
BENCHMARK(MergeThreeVolumes);

void CopyAndCompareTwoSnapshots(benchmark::State& state) {
  const StatisticsSnapshot snapshot = snapshotOfEightDestinations();
  for (auto _ : state) {
    StatisticsSnapshot copy = snapshot;
    benchmark::DoNotOptimize(copy == snapshot);
  }
}
BENCHMARK(CopyAndCompareTwoSnapshots);

}  // namespace
}  // namespace vorlantic
