#include "app/statistics/statistics_sampler.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/testing/virtual_time.h"

namespace vorlantic {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using S = StatisticsSnapshot;
using StatisticsSampling::VolumeReading;

// A volume queue of its own thread, outside virtual time, so a read can block while the
// test moves the clock.
class ThreadQueue final : public TaskQueue {
 public:
  ThreadQueue() : thread_([this] { run(); }) {}
  ~ThreadQueue() override {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void async(Task task) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
  }
  bool isCurrent() const override { return std::this_thread::get_id() == thread_.get_id(); }
  // Waits until every task given so far has run.
  void waitIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return tasks_.empty() && !busy_; });
  }

 private:
  TimerHandle schedule(std::chrono::nanoseconds, std::chrono::nanoseconds, Task) override {
    throw Error("no timers here");
  }
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return ending_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      busy_ = true;
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
      busy_ = false;
      changed_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;
  bool busy_ = false;
  bool ending_ = false;
  std::thread thread_;
};

// A disk that answers only when the test lets it.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void pass() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
};

StreamDestinationStatus destination(
    Uuid id, std::string name, std::int64_t sent,
    StreamDestinationState state = StreamDestinationState::Publishing{}) {
  StreamDestinationStatus status;
  status.destinationID = id;
  status.name = std::move(name);
  status.state = std::move(state);
  status.sentByteCount = sent;
  return status;
}

class StatisticsSamplerTest : public ::testing::Test {
 protected:
  VirtualTimeEnvironment time;
  bool streaming = true;
  StreamOutputStatistics stream;
  SystemLoad load{37, std::nullopt};
  ProgramRecorderStatistics recording;
  std::optional<StatisticsSampler::InputRecordingReading> input;
  StatisticsSampler::Folders folders{"/disk-a/recordings", std::nullopt, "/disk-a/replay"};
  std::optional<std::uint64_t> memory = 123'456'789;
  std::vector<S> delivered;

  static std::optional<VolumeReading> readDisk(const fs::path& folder) {
    const std::string disk = folder.begin() == folder.end() ? "" : (++folder.begin())->string();
    return VolumeReading{disk, "Disk " + disk, 1000, 2000};
  }

  std::unique_ptr<StatisticsSampler> makeSampler(StatisticsSampling::VolumeReader read = readDisk,
                                                 TaskQueue* volumeQueue = nullptr) {
    StatisticsSampler::Sources sources;
    sources.load = [this] { return load; };
    sources.isStreaming = [this] { return streaming; };
    sources.streamStatistics = [this] { return stream; };
    sources.isRecording = [] { return true; };
    sources.recordingStatistics = [this] { return recording; };
    sources.inputRecording = [this] {
      return input.value_or(StatisticsSampler::InputRecordingReading{});
    };
    sources.memory = [this] { return memory; };
    return std::make_unique<StatisticsSampler>(
        sources, [this] { return folders; }, [] { return true; },
        [this](const S& snapshot) { delivered.push_back(snapshot); }, std::move(read),
        StatisticsSampler::defaultVolumeReadPatience, volumeQueue);
  }
};

TEST_F(StatisticsSamplerTest, SamplesAtOnceThenEverySecondUntilStopped) {
  const Uuid id = Uuid::random();
  stream.destinations = {destination(id, "YouTube", 0)};
  recording.elapsed = 12.5;
  recording.droppedFrameCount = 2;
  recording.evictedFrameCount = 3;
  recording.byteCount = 4096;
  auto sampler = makeSampler();
  sampler->start();
  ASSERT_EQ(delivered.size(), 1u);
  // The first snapshot: no rate yet, and the disks are still being read.
  S expected;
  expected.isStreaming = true;
  expected.destinations = {{"YouTube", S::Live{}, std::nullopt, std::nullopt}};
  expected.cpuPercent = 37;
  expected.memoryBytes = 123'456'789;
  expected.recording = {true, 12.5, 5, 4096};
  expected.hasSoloOutput = true;
  EXPECT_EQ(delivered[0], expected);
  sampler->start();  // already started: no extra sample
  EXPECT_EQ(delivered.size(), 1u);

  stream.destinations[0].sentByteCount = 62'500;
  time.fastForwardBy(1s);
  ASSERT_EQ(delivered.size(), 2u);
  expected.destinations[0].sentKilobits = 500;
  expected.volumes = {{"Disk disk-a", {"Program recording", "Replay"}, 1000, 2000}};
  EXPECT_EQ(delivered[1], expected);

  time.fastForwardBy(2s);
  EXPECT_EQ(delivered.size(), 4u);
  sampler->stop();
  time.fastForwardBy(3s);
  EXPECT_EQ(delivered.size(), 4u);

  // Starting again is a first start: no rate, no volumes until a new read is back.
  sampler->start();
  ASSERT_EQ(delivered.size(), 5u);
  EXPECT_EQ(delivered[4].destinations[0].sentKilobits, std::nullopt);
  EXPECT_TRUE(delivered[4].volumes.empty());
  sampler->stop();
}

TEST_F(StatisticsSamplerTest, RatesFromTheBytesSentBetweenTwoSamples) {
  const Uuid id = Uuid::random();
  const struct {
    const char* label;
    std::int64_t before, after;
    std::chrono::milliseconds interval;
    std::optional<std::int64_t> kilobits;
  } cases[] = {
      {"62,500 bytes in 1 s", 1000, 63'500, 1000ms, 500},
      {"62,563 bytes in 1 s round up", 0, 62'563, 1000ms, 501},
      {"31,250 bytes in 0.5 s", 0, 31'250, 500ms, 500},
      {"nothing sent", 900, 900, 1000ms, 0},
      {"the counter fell", 5000, 10, 1000ms, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto sampler = makeSampler();
    stream.destinations = {destination(id, "A", c.before)};
    sampler->sample();
    time.fastForwardBy(c.interval);
    stream.destinations[0].sentByteCount = c.after;
    sampler->sample();
    EXPECT_EQ(delivered.back().destinations[0].sentKilobits, c.kilobits);
    // A rate again at the next sample, from the new count.
    time.fastForwardBy(1s);
    stream.destinations[0].sentByteCount = c.after + 125;
    sampler->sample();
    EXPECT_EQ(delivered.back().destinations[0].sentKilobits, 1);
  }
}

TEST_F(StatisticsSamplerTest, ANewDestinationHasNoRateAndAGoneOneIsForgotten) {
  const Uuid a = Uuid::random(), b = Uuid::random();
  auto sampler = makeSampler();
  stream.destinations = {destination(a, "A", 0)};
  sampler->sample();
  time.fastForwardBy(1s);
  stream.destinations = {destination(a, "A", 1000), destination(b, "B", 5000)};
  sampler->sample();
  EXPECT_EQ(delivered.back().destinations[0].sentKilobits, 8);
  EXPECT_EQ(delivered.back().destinations[1].sentKilobits, std::nullopt);
  time.fastForwardBy(1s);
  stream.destinations = {destination(b, "B", 5000)};
  sampler->sample();
  time.fastForwardBy(1s);
  stream.destinations = {destination(a, "A", 2000), destination(b, "B", 5000)};
  sampler->sample();
  // A came back after a sample without it: its old count is gone.
  EXPECT_EQ(delivered.back().destinations[0].sentKilobits, std::nullopt);
  EXPECT_EQ(delivered.back().destinations[1].sentKilobits, 0);
}

TEST_F(StatisticsSamplerTest, StatusAndTimeLiveOfEachDestination) {
  const std::uint64_t now = time.now();
  const struct {
    const char* label;
    StreamDestinationState state;
    bool streaming;
    std::optional<std::string> failure;
    std::optional<std::uint64_t> liveSince;
    S::DestinationStatus status;
    std::optional<std::int64_t> liveSeconds;
  } cases[] = {
      {"connecting", StreamDestinationState::Connecting{}, true, {}, {}, S::Connecting{}, {}},
      {"live 2.9 s",
       StreamDestinationState::Publishing{},
       true,
       {},
       now - 2'900'000'000,
       S::Live{},
       2},
      {"live from a time ahead",
       StreamDestinationState::Publishing{},
       true,
       {},
       now + 5'000,
       S::Live{},
       0},
      {"retrying",
       StreamDestinationState::Reconnecting{4, "gone"},
       true,
       {},
       {},
       S::Retrying{4},
       {}},
      {"failed while streaming",
       StreamDestinationState::Stopped{},
       true,
       "encoder",
       {},
       S::Failed{},
       {}},
      {"stopped after streaming",
       StreamDestinationState::Stopped{},
       false,
       "encoder",
       {},
       S::Off{},
       {}},
      {"stopped without a failure", StreamDestinationState::Stopped{}, true, {}, {}, S::Off{}, {}},
  };
  auto sampler = makeSampler();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    streaming = c.streaming;
    stream.destinations = {destination(Uuid::random(), "D", 0, c.state)};
    stream.destinations[0].encoderFailureReason = c.failure;
    stream.destinations[0].liveSinceUptimeNanoseconds = c.liveSince;
    sampler->sample();
    EXPECT_EQ(delivered.back().isStreaming, c.streaming);
    EXPECT_EQ(delivered.back().destinations[0].status, c.status);
    EXPECT_EQ(delivered.back().destinations[0].liveSeconds, c.liveSeconds);
  }
}

TEST_F(StatisticsSamplerTest, InputRecordingCountsItsRowsTroubleAndBytes) {
  StatisticsSampler::InputRecordingReading reading;
  reading.isRunning = true;
  reading.elapsed = 8;
  for (int i = 0; i < 3; ++i) {
    InputRecordingRow row;
    row.id = Uuid::random();
    row.statistics.byteCount = 100 * (i + 1);
    row.statistics.state =
        i == 1 ? InputRecorderState::failed("disk full") : InputRecorderState::recording();
    reading.rows.push_back(row);
  }
  auto sampler = makeSampler();
  input = reading;
  sampler->sample();
  EXPECT_EQ(delivered.back().inputRecording, (S::InputRecording{true, 8, 3, 1, 600}));
  input->isRunning = false;
  sampler->sample();
  EXPECT_EQ(delivered.back().inputRecording, S::InputRecording{});
}

TEST_F(StatisticsSamplerTest, ASlowDiskLosesItsSizesAfterThreeSecondsAndGetsThemBack) {
  ThreadQueue volumes;
  Gate disk;
  folders.inputRecording = "/disk-b/inputs";
  auto sampler = makeSampler(
      [&disk](const fs::path& folder) {
        disk.pass();
        return readDisk(folder);
      },
      &volumes);
  sampler->start();
  volumes.waitIdle();
  time.runUntilIdle();
  const std::vector<S::Volume> sized = {
      {"Disk disk-a", {"Program recording", "Replay"}, 1000, 2000},
      {"Disk disk-b", {"Input recording"}, 1000, 2000}};
  // The read started at this sample hangs.
  disk.close();
  time.fastForwardBy(1s);
  EXPECT_EQ(delivered.back().volumes, sized);
  time.fastForwardBy(3s);  // 3 s into the read: still patient
  EXPECT_EQ(delivered.back().volumes, sized);
  std::vector<S::Volume> unsized = sized;
  for (auto& volume : unsized) volume.availableBytes = volume.totalBytes = std::nullopt;
  time.fastForwardBy(1s);
  EXPECT_EQ(delivered.back().volumes, unsized);
  disk.open();
  volumes.waitIdle();
  time.fastForwardBy(1s);
  EXPECT_EQ(delivered.back().volumes, sized);
  sampler->stop();
}

TEST_F(StatisticsSamplerTest, AReadBegunBeforeAStopIsDropped) {
  ThreadQueue volumes;
  Gate disk;
  std::string diskName = "old";
  auto sampler = makeSampler(
      [&](const fs::path&) {
        disk.pass();
        return std::optional<VolumeReading>(VolumeReading{diskName, diskName, 1, 2});
      },
      &volumes);
  disk.close();
  sampler->start();  // this read hangs
  sampler->stop();
  sampler->start();  // and this one waits behind it
  disk.open();
  volumes.waitIdle();
  diskName = "new";
  time.runUntilIdle();
  // The old read's result was dropped; the new one reads "old" as well (both ran while the
  // name was still old), so its arrival is told by the next read, started from here.
  time.fastForwardBy(1s);
  volumes.waitIdle();
  time.fastForwardBy(1s);
  ASSERT_EQ(delivered.back().volumes.size(), 1u);
  EXPECT_EQ(delivered.back().volumes[0].name, "new");
  sampler->stop();
}

TEST_F(StatisticsSamplerTest, NothingChangedButARateOfTheSameIntegerComparesEqual) {
  const Uuid id = Uuid::random();
  auto sampler = makeSampler();
  stream.destinations = {destination(id, "A", 0)};
  sampler->sample();
  time.fastForwardBy(1s);
  stream.destinations[0].sentByteCount = 62'500;
  sampler->sample();
  time.fastForwardBy(1s);
  stream.destinations[0].sentByteCount = 62'500 + 62'520;  // 500.16: still 500
  sampler->sample();
  const auto count = delivered.size();
  EXPECT_EQ(delivered[count - 1], delivered[count - 2]);
}

TEST_F(StatisticsSamplerTest, AFailedMemoryQueryLeavesOnlyTheMemoryOut) {
  memory.reset();
  auto sampler = makeSampler();
  sampler->sample();
  EXPECT_EQ(delivered.back().memoryBytes, std::nullopt);
  EXPECT_EQ(delivered.back().cpuPercent, 37);
  EXPECT_TRUE(delivered.back().hasSoloOutput);
}

TEST(StatisticsSamplingMemory, AnonymousAndSharedResidentMemoryOfTheProcess) {
  const struct {
    const char* label;
    const char* status;
    std::optional<std::uint64_t> bytes;
  } cases[] = {
      {"both",
       "Name:\tx\nVmRSS:\t  900 kB\nRssAnon:\t     300 kB\nRssFile:\t 500 kB\nRssShmem:\t  100 "
       "kB\n",
       400 * 1024},
      {"no shared line", "RssAnon:\t300 kB\n", std::nullopt},
      {"not kilobytes", "RssAnon:\t300 MB\nRssShmem:\t0 kB\n", std::nullopt},
      {"not a number", "RssAnon:\tlots kB\nRssShmem:\t0 kB\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(StatisticsSampling::memoryBytes(c.status), c.bytes);
  }
  // This process's own: at least the megabytes a test program holds.
  const auto own = StatisticsSampling::memoryBytes();
  ASSERT_TRUE(own.has_value());
  EXPECT_GT(*own, 1u << 20);
}

}  // namespace
}  // namespace vorlantic
