#include "platform/testing/virtual_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/host_clock.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t ms = 1'000'000;

// What ran, in the order it ran, from any queue.
class Log {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

class VirtualTimeTest : public ::testing::Test {
 protected:
  void SetUp() override { MainQueue::shared().runUntilIdle(); }
  VirtualTimeEnvironment time;
  MainQueue& main = MainQueue::shared();
};

TEST_F(VirtualTimeTest, TheHostClockStandsStillUntilTheTestMovesIt) {
  const std::uint64_t start = hostClockNanoseconds();
  EXPECT_EQ(start, time.now());
  EXPECT_EQ(HostClock::now().time_since_epoch().count(), static_cast<std::int64_t>(start));
  EXPECT_TRUE(hostClockIsVirtual());
  time.fastForwardBy(90s);
  EXPECT_EQ(hostClockNanoseconds(), start + 90'000 * ms);
  time.runUntilIdle();
  EXPECT_EQ(hostClockNanoseconds(), start + 90'000 * ms);
}

TEST(VirtualTime, RealTimeComesBackWhenTheEnvironmentEnds) {
  {
    VirtualTimeEnvironment time;
    EXPECT_THROW(VirtualTimeEnvironment(), Error);  // one at a time
  }
  EXPECT_FALSE(hostClockIsVirtual());
  const std::uint64_t first = hostClockNanoseconds();
  std::uint64_t later = first;
  while (later == first) later = hostClockNanoseconds();
  EXPECT_GT(later, first);
}

TEST_F(VirtualTimeTest, TimersAtOneDeadlineRunInTheOrderTheyWereSet) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-virtual-order");
  Log log;
  std::vector<TimerHandle> timers;
  for (const char* name : {"a", "b", "c", "d"})
    timers.push_back(queue.after(5ms, [&log, name] { log.add(name); }));
  timers.push_back(queue.after(4ms, [&log] { log.add("earlier"); }));
  timers.push_back(main.after(5ms, [&log] { log.add("main"); }));
  time.fastForwardBy(5ms);
  std::vector<std::string> entries = log.entries();
  // The main queue's timer runs beside the serial queue's, in no order with them.
  const auto onMain = std::find(entries.begin(), entries.end(), "main");
  ASSERT_NE(onMain, entries.end());
  entries.erase(onMain);
  EXPECT_EQ(entries, (std::vector<std::string>{"earlier", "a", "b", "c", "d"}));
}

TEST_F(VirtualTimeTest, ATimerSetFromATaskFiresWithinTheSameFastForward) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-virtual-chain");
  std::vector<std::uint64_t> fired;  // on the queue only
  TimerHandle second;
  TimerHandle first = queue.after(3ms, [&] {
    fired.push_back(hostClockNanoseconds());
    second = queue.after(4ms, [&] {
      fired.push_back(hostClockNanoseconds());
      main.async([&] { fired.push_back(0); });  // after the queue's task, on the main queue
    });
  });
  const std::uint64_t start = time.now();
  time.fastForwardBy(7ms);
  EXPECT_EQ(fired, (std::vector<std::uint64_t>{start + 3 * ms, start + 7 * ms, 0}));
}

TEST_F(VirtualTimeTest, CancelledTimersNeverRun) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-virtual-cancel");
  std::atomic<int> runs{0};
  TimerHandle onQueue = queue.after(1s, [&] { ++runs; });
  TimerHandle onMain = main.after(1s, [&] { ++runs; });
  TimerHandle cancelsOthers = queue.after(500ms, [&] {
    onQueue.cancel();
    onMain.cancel();
  });
  time.fastForwardBy(1h);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(onQueue.isCancelled());
  EXPECT_TRUE(onMain.isCancelled());
}

TEST_F(VirtualTimeTest, TheTestPumpsTheMainQueue) {
  std::vector<std::string> ran;
  main.async([&] { ran.push_back("task"); });
  TimerHandle timer =
      main.after(2s, [&] { ran.push_back(isMainThread() ? "timer" : "elsewhere"); });
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-virtual-main");
  queue.async([&] { main.async([&] { ran.push_back("from a queue"); }); });
  time.runUntilIdle();
  EXPECT_EQ(ran, (std::vector<std::string>{"task", "from a queue"}));
  time.fastForwardBy(2s);
  EXPECT_EQ(ran, (std::vector<std::string>{"task", "from a queue", "timer"}));
  EXPECT_EQ(main.runUntilIdle(), 0u);
}

TEST_F(VirtualTimeTest, ARepeatingTimerTicksOnceForEveryIntervalThatPasses) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-virtual-repeat");
  std::vector<std::uint64_t> ticks;
  const std::uint64_t start = time.now();
  RepeatingTimer timer = queue.every(250ms, 50ms, [&] { ticks.push_back(hostClockNanoseconds()); });
  time.fastForwardBy(1s);
  std::vector<std::uint64_t> expected;
  for (std::uint64_t k = 1; k <= 4; ++k) expected.push_back(start + k * 250 * ms);
  EXPECT_EQ(queue.sync([&] { return ticks; }), expected);
  int mainTicks = 0;
  RepeatingTimer onMain = main.every(100ms, 0ms, [&] { ++mainTicks; });
  time.fastForwardBy(1s);
  EXPECT_EQ(mainTicks, 10);
  EXPECT_EQ(queue.sync([&] { return ticks.size(); }), 8u);
}

// A reconnecting client in the style of the live controllers: it retries after 1, 2, 4,
// 8 and 16 s, then gives up.
class Reconnector {
 public:
  explicit Reconnector(SerialQueue& queue) : queue_(queue) {}
  void start() {
    queue_.async([this] { scheduleAttempt(); });
  }
  std::vector<std::uint64_t> attempts() {
    return queue_.sync([this] { return attempts_; });
  }

 private:
  void scheduleAttempt() {
    if (attempts_.size() == 5) return;
    const auto delay = std::chrono::seconds(1 << attempts_.size());
    timer_ = queue_.after(delay, [this] {
      attempts_.push_back(hostClockNanoseconds());
      scheduleAttempt();
    });
  }
  SerialQueue& queue_;
  std::vector<std::uint64_t> attempts_;
  TimerHandle timer_;
};

TEST_F(VirtualTimeTest, AControllerWaitsThirtySecondsInNoRealTime) {
  const auto realStart = std::chrono::steady_clock::now();
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-virtual-backoff");
  Reconnector reconnector(queue);
  const std::uint64_t start = time.now();
  reconnector.start();
  time.fastForwardBy(14s);
  EXPECT_EQ(reconnector.attempts().size(), 3u);  // at 1, 3 and 7 s
  time.fastForwardBy(16s);
  const std::vector<std::uint64_t> expected{start + 1'000 * ms, start + 3'000 * ms,
                                            start + 7'000 * ms, start + 15'000 * ms,
                                            start + 31'000 * ms};
  EXPECT_EQ(reconnector.attempts(),
            std::vector<std::uint64_t>(expected.begin(), expected.end() - 1));
  time.fastForwardBy(1s);
  EXPECT_EQ(reconnector.attempts(), expected);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, 10s);
}

}  // namespace
}  // namespace vorlantic
