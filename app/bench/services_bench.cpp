// The services' per-second work beside what it is measured against in the same run: one
// load sample beside one plain read of /proc/stat (target: at most 3 times); one statistics
// sample of 8 destinations and 3 volumes over fakes beside copying and comparing two such
// snapshots (targets: at most 4 times, and 1% of a 20 ms frame, 200 us); and the main
// queue's delay while a volume read blocks for 5 s (target: p99 at most 2.5% of a 20 ms
// frame, 500 us, in the counter p99_us; the run with argument 0 has the probes alone).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/services/system_load_monitor.h"
#include "app/statistics/statistics_sampler.h"
#include "app/statistics/statistics_sampling.h"
#include "platform/host_clock.h"
#include "platform/main_queue.h"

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
  snapshot.cpuPercent = 40;
  snapshot.memoryBytes = 1u << 30;
  snapshot.volumes = {{"Fast", {"Program recording"}, 100, 200},
                      {"Slow", {"Input recording"}, 300, 400},
                      {"Other", {"Replay"}, 500, 600}};
  snapshot.recording = {true, 12, 0, 1'000'000};
  return snapshot;
}

// Holds the volume reads until the benchmark runs them, outside the main thread's time.
class HeldQueue final : public TaskQueue {
 public:
  void async(Task task) override { held_.push_back(std::move(task)); }
  bool isCurrent() const override { return true; }
  void runHeld() {
    for (auto& task : held_) task();
    held_.clear();
  }

 private:
  TimerHandle schedule(std::chrono::nanoseconds, std::chrono::nanoseconds, Task) override {
    return {};
  }
  std::vector<Task> held_;
};

StatisticsSampler::Sources eightDestinationSources(StreamOutputStatistics& stream) {
  for (int i = 0; i < 8; ++i) {
    StreamDestinationStatus destination;
    destination.destinationID = Uuid::random();
    destination.name = "Destination " + std::to_string(i);
    destination.state = StreamDestinationState::Publishing{};
    destination.liveSinceUptimeNanoseconds = hostClockNanoseconds();
    stream.destinations.push_back(destination);
  }
  StatisticsSampler::Sources sources;
  sources.load = [] { return SystemLoad{40, 10}; };
  sources.isStreaming = [] { return true; };
  sources.streamStatistics = [&stream] {
    for (auto& destination : stream.destinations) destination.sentByteCount += 62'500;
    return stream;
  };
  sources.isRecording = [] { return true; };
  sources.recordingStatistics = [] { return ProgramRecorderStatistics{}; };
  sources.memory = [] { return std::optional<std::uint64_t>(1u << 30); };
  return sources;
}

// The owner's folders, as it keeps them.
StatisticsSampler::Folders threeFolders() {
  static const StatisticsSampler::Folders folders{"/fast/Movies/Vorlantic",
                                                  "/slow/Recordings/Inputs", "/other/Replay"};
  return folders;
}

std::optional<StatisticsSampling::VolumeReading> fakeDisk(const std::filesystem::path& folder) {
  const std::string disk = (++folder.begin())->string();
  return StatisticsSampling::VolumeReading{disk, disk, 100, 200};
}

void StatisticsSample(benchmark::State& state) {
  StreamOutputStatistics stream;
  HeldQueue volumes;
  std::size_t delivered = 0;
  StatisticsSampler sampler(
      eightDestinationSources(stream), threeFolders, [] { return false; },
      [&delivered](const StatisticsSnapshot& snapshot) { delivered += snapshot.volumes.size(); },
      fakeDisk, StatisticsSampler::defaultVolumeReadPatience, &volumes);
  for (auto _ : state) {
    // The main thread's share: the sample, then taking the read's result from the main
    // queue, as every second; the read itself runs on the volume queue.
    const auto begun = std::chrono::steady_clock::now();
    sampler.sample();
    const auto sampled = std::chrono::steady_clock::now();
    volumes.runHeld();
    const auto read = std::chrono::steady_clock::now();
    MainQueue::shared().runUntilIdle();
    const auto taken = std::chrono::steady_clock::now();
    state.SetIterationTime(
        std::chrono::duration<double>((sampled - begun) + (taken - read)).count());
  }
  benchmark::DoNotOptimize(delivered);
}
BENCHMARK(StatisticsSample)->UseManualTime();

void MainQueueDelayWhileAVolumeReadBlocks(benchmark::State& state) {
  constexpr auto blocked = std::chrono::seconds(5);
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  int returned = 0;
  const StatisticsSampling::VolumeReader hangingDisk = [&](const std::filesystem::path& folder) {
    std::unique_lock lock(mutex);
    released.wait_for(lock, blocked, [&] { return release; });
    ++returned;
    released.notify_all();
    return fakeDisk(folder);
  };
  // Without the sampler, the same probes measure what the machine alone adds.
  const bool withSampler = state.range(0) != 0;
  double p99 = 0;
  for (auto _ : state) {
    StreamOutputStatistics stream;
    StatisticsSampler sampler(
        eightDestinationSources(stream), threeFolders, [] { return false; },
        [](const StatisticsSnapshot&) {}, hangingDisk);
    std::vector<std::int64_t> delays;
    delays.reserve(6000);
    std::atomic<bool> running = true;
    // Probes every millisecond and, every tenth, a sample (one a second in the show; many
    // here, so that the probes meet them).
    std::thread prober([&] {
      for (int i = 0; running; ++i) {
        if (withSampler && i % 10 == 0) MainQueue::shared().async([&sampler] { sampler.sample(); });
        const std::uint64_t posted = hostClockNanoseconds();
        MainQueue::shared().async([&delays, posted] {
          delays.push_back(static_cast<std::int64_t>(hostClockNanoseconds() - posted));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    if (withSampler) sampler.start();
    // The main thread pumps without sleeping, so a probe waits only for the tasks before it
    // (the samples), not for the scheduler to wake the thread.
    const std::uint64_t end = hostClockNanoseconds() +
                              static_cast<std::uint64_t>(std::chrono::nanoseconds(blocked).count());
    while (hostClockNanoseconds() < end) MainQueue::shared().runUntilIdle();
    running = false;
    prober.join();
    MainQueue::shared().runUntilIdle();
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    released.notify_all();
    sampler.stop();
    // The read ends before what it uses goes.
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return !withSampler || returned >= 3; });
    std::sort(delays.begin(), delays.end());
    p99 = delays.empty() ? 0 : static_cast<double>(delays[delays.size() * 99 / 100]) / 1000.0;
    state.counters["probes"] = static_cast<double>(delays.size());
    if (!delays.empty()) {
      state.counters["p50_us"] = static_cast<double>(delays[delays.size() / 2]) / 1000.0;
      state.counters["max_us"] = static_cast<double>(delays.back()) / 1000.0;
    }
  }
  state.counters["p99_us"] = p99;
}
BENCHMARK(MainQueueDelayWhileAVolumeReadBlocks)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
