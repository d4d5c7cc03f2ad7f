#include "platform/serial_queue.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/run_gate.h"
#include "platform/testing/virtual_time.h"
#include "platform/tests/generous_wait.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;

// Waits for every task and timer already due on queue to have run.
void settle(SerialQueue& queue) {
  queue.sync([] {});
}

// Returns once a close() that has to wait for a run in progress is waiting.
void waitForABlockedClose(std::uint64_t before) {
  while (RunGate::blockedCloseCount() == before) std::this_thread::yield();
}

TEST(SerialQueue, RunsTasksInTheOrderEachProducerQueuedThem) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-order");
  constexpr int producers = 4;
  constexpr int perProducer = 500;
  std::vector<std::vector<int>> seen(producers);
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < perProducer; ++i) queue.async([&seen, p, i] { seen[p].push_back(i); });
    });
  for (auto& thread : threads) thread.join();
  settle(queue);
  for (int p = 0; p < producers; ++p) {
    ASSERT_EQ(seen[p].size(), static_cast<std::size_t>(perProducer));
    for (int i = 0; i < perProducer; ++i) EXPECT_EQ(seen[p][i], i);
  }
}

TEST(SerialQueue, NeverRunsTwoTasksAtOnce) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-serial");
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int p = 0; p < 4; ++p)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        queue.async([&] {
          if (inside.fetch_add(1) != 0) overlapped = true;
          std::this_thread::yield();
          inside.fetch_sub(1);
        });
    });
  for (auto& thread : threads) thread.join();
  settle(queue);
  EXPECT_FALSE(overlapped);
}

TEST(SerialQueue, SyncWaitsForTheTaskAndGivesItsResult) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-sync");
  int counter = 0;
  for (int i = 0; i < 100; ++i) queue.async([&] { ++counter; });
  // Everything queued before the sync has run by the time it returns.
  EXPECT_EQ(queue.sync([&] { return counter; }), 100);

  std::thread other([&] { EXPECT_EQ(queue.sync([] { return std::string("done"); }), "done"); });
  other.join();
}

TEST(SerialQueue, SyncPassesTheTasksExceptionToTheCaller) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-sync-throw");
  EXPECT_THROW(queue.sync([] { throw std::runtime_error("failed"); }), std::runtime_error);
  EXPECT_EQ(queue.sync([] { return 7; }), 7);  // the queue goes on
}

TEST(SerialQueue, SyncFromItsOwnThreadRunsInline) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-sync-inline");
  std::promise<int> result;
  queue.async([&] {
    const int inner = queue.sync([&] { return queue.sync([] { return 21; }) * 2; });
    result.set_value(inner);
  });
  auto future = result.get_future();
  ASSERT_EQ(future.wait_for(testsupport::generous), std::future_status::ready);
  EXPECT_EQ(future.get(), 42);
}

TEST(SerialQueue, KnowsWhetherItIsCurrent) {
  SerialQueue first("fi.quolbaxen.Vorlantic.test-first");
  SerialQueue second("fi.quolbaxen.Vorlantic.test-second");
  EXPECT_FALSE(first.isCurrent());
  EXPECT_TRUE(first.sync([&] { return first.isCurrent(); }));
  EXPECT_FALSE(first.sync([&] { return second.isCurrent(); }));
  EXPECT_FALSE(first.sync([&] { return second.sync([&] { return first.isCurrent(); }); }));
}

TEST(SerialQueue, NamesItsThreadAfterTheLabel) {
  struct Case {
    const char* label;
    const char* threadName;
  };
  const Case cases[] = {
      {"fi.quolbaxen.Vorlantic.program-cadence", "program-cadence"},
      {"fi.quolbaxen.Vorlantic.live-audio-worker", "live-audio-work"},
      {"journal", "journal"},
      {"com.example.some.long.label", "com.example.som"},
  };
  for (const Case& c : cases) {
    SerialQueue queue(c.label);
    EXPECT_EQ(queue.label(), c.label);
    const std::string name = queue.sync([] {
      char buffer[16] = {};
      pthread_getname_np(pthread_self(), buffer, sizeof buffer);
      return std::string(buffer);
    });
    EXPECT_EQ(name, c.threadName) << c.label;
  }
}

TEST(SerialQueue, AQueueNeverUsedHasNoThread) {
  const auto threads = [] {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
      ++count;
    return count;
  };
  const std::size_t before = threads();
  {
    std::vector<std::unique_ptr<SerialQueue>> idle;
    for (int i = 0; i < 8; ++i)
      idle.push_back(std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.test-idle"));
    // Other tests' threads may still be ending; eight new ones would show.
    EXPECT_LT(threads(), before + 8);
    // The first task starts the thread, and the task runs.
    EXPECT_EQ(idle[0]->sync([] { return 7; }), 7);
    EXPECT_FALSE(idle[1]->isRealTime());
  }
}

TEST(SerialQueue, RealTimeRequestRunsEitherWay) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-real-time", QueuePriority::realTime);
  const int policy = queue.sync([] { return sched_getscheduler(0); });
  EXPECT_EQ(policy == SCHED_FIFO, queue.isRealTime());

  SerialQueue normal("fi.quolbaxen.Vorlantic.test-normal");
  EXPECT_FALSE(normal.isRealTime());
  EXPECT_EQ(normal.sync([] { return sched_getscheduler(0); }), SCHED_OTHER);
}

TEST(SerialQueue, ATaskThatThrowsDoesNotStopTheQueue) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-throw");
  queue.async([] { throw std::runtime_error("a task failed"); });
  queue.async([] { throw 3; });
  EXPECT_EQ(queue.sync([] { return 1; }), 1);
}

TEST(SerialQueueTimers, AfterRunsOnceOnTheQueueWhenItsDelayHasPassed) {
  VirtualTimeEnvironment time;
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-after");
  std::atomic<int> runs{0};
  std::atomic<bool> onQueue{false};
  auto handle = queue.after(5ms, [&] {
    onQueue = queue.isCurrent();
    ++runs;
  });
  time.fastForwardBy(4ms);
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(handle.isCancelled());
  time.fastForwardBy(1ms);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(onQueue);
  EXPECT_TRUE(handle.isCancelled());  // spent
  time.fastForwardBy(1h);
  EXPECT_EQ(runs, 1);
}

TEST(SerialQueueTimers, TimersFireInDeadlineOrder) {
  VirtualTimeEnvironment time;
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-deadlines");
  std::vector<int> order;
  auto c = queue.after(300ms, [&] { order.push_back(3); });
  auto a = queue.after(100ms, [&] { order.push_back(1); });
  auto b = queue.after(200ms, [&] { order.push_back(2); });
  time.fastForwardBy(200ms);
  EXPECT_EQ(queue.sync([&] { return order; }), (std::vector<int>{1, 2}));
  time.fastForwardBy(100ms);
  EXPECT_EQ(queue.sync([&] { return order; }), (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueueTimers, CancelledBeforeItFiresNeverRunsAndReleasesTheTask) {
  VirtualTimeEnvironment time;
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-cancel");
  auto ran = std::make_shared<std::atomic<bool>>(false);
  TimerHandle handle = queue.after(10ms, [ran] { *ran = true; });
  time.fastForwardBy(9ms);
  handle.cancel();
  EXPECT_TRUE(handle.isCancelled());
  EXPECT_EQ(ran.use_count(), 1);  // the task and its captures are gone
  time.fastForwardBy(1h);
  EXPECT_FALSE(*ran);
}

TEST(SerialQueueTimers, RepeatingTimerTicksOnItsGridUntilCancelled) {
  VirtualTimeEnvironment time;
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-repeat");
  std::atomic<int> ticks{0};
  RepeatingTimer timer = queue.every(2ms, 1ms, [&] { ++ticks; });
  time.fastForwardBy(1ms);
  EXPECT_EQ(ticks, 0);
  time.fastForwardBy(5ms);
  EXPECT_EQ(ticks, 3);
  timer.cancel();
  time.fastForwardBy(20ms);
  EXPECT_EQ(ticks, 3);
}

TEST(SerialQueueTimers, RepeatingTimerCanCancelItselfFromItsTask) {
  VirtualTimeEnvironment time;
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-self-cancel");
  int ticks = 0;
  RepeatingTimer timer;
  queue.sync([&] {
    timer = queue.every(1ms, 0ms, [&] {
      if (++ticks == 2) timer.cancel();
    });
  });
  time.fastForwardBy(10ms);
  EXPECT_EQ(queue.sync([&] { return ticks; }), 2);
  EXPECT_TRUE(timer.isCancelled());
}

TEST(SerialQueueTimers, DroppingTheRepeatingTimerCancelsIt) {
  VirtualTimeEnvironment time;
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-drop");
  auto ticks = std::make_shared<std::atomic<int>>(0);
  {
    RepeatingTimer timer = queue.every(1ms, 0ms, [ticks] { ++*ticks; });
    time.fastForwardBy(2ms);
    EXPECT_EQ(*ticks, 2);
  }
  EXPECT_EQ(ticks.use_count(), 1);
  time.fastForwardBy(10ms);
  EXPECT_EQ(*ticks, 2);
}

TEST(SerialQueueTimers, CancelFromAnotherThreadWaitsForARunInProgress) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-cancel-wait");
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  TimerHandle handle = queue.after(0ms, [&] {
    started.set_value();
    released.wait();
    finished = true;
  });
  ASSERT_EQ(started.get_future().wait_for(testsupport::generous), std::future_status::ready);
  std::atomic<bool> finishedWhenCancelReturned{false};
  const std::uint64_t blockedBefore = RunGate::blockedCloseCount();
  std::thread canceller([&] {
    handle.cancel();
    finishedWhenCancelReturned = finished.load();
  });
  waitForABlockedClose(blockedBefore);
  release.set_value();
  canceller.join();
  EXPECT_TRUE(finishedWhenCancelReturned);
}

TEST(SerialQueueTimers, ZeroIntervalIsRefused) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-zero");
  EXPECT_THROW((void)queue.every(0ms, 0ms, [] {}), Error);
}

TEST(SerialQueueLifetime, DestructionRunsTheQueuedTasksFirst) {
  auto ran = std::make_shared<std::atomic<int>>(0);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::thread releaser;
  {
    SerialQueue queue("fi.quolbaxen.Vorlantic.test-drain");
    queue.async([released] { released.wait(); });
    for (int i = 0; i < 100; ++i) queue.async([ran] { ++*ran; });
    // The destructor cancels the timers first: the release comes once it is under way.
    const TimerHandle destroying = queue.after(1h, [] {});
    releaser = std::thread([&release, destroying] {
      while (!destroying.isCancelled()) std::this_thread::yield();
      release.set_value();
    });
  }
  releaser.join();
  EXPECT_EQ(*ran, 100);
  EXPECT_EQ(ran.use_count(), 1);
}

TEST(SerialQueueLifetime, DestructionCancelsTimersAndDropsLaterWork) {
  auto fired = std::make_shared<std::atomic<bool>>(false);
  auto late = std::make_shared<std::atomic<bool>>(false);
  TimerHandle oneShot;
  RepeatingTimer repeating;
  {
    SerialQueue queue("fi.quolbaxen.Vorlantic.test-teardown");
    oneShot = queue.after(1h, [fired] { *fired = true; });
    repeating = queue.every(1h, 0ms, [fired] { *fired = true; });
    // Runs into the drain: once the destructor has cancelled the timers, new work
    // offered to the queue is dropped.
    queue.async([&queue, late, oneShot] {
      while (!oneShot.isCancelled()) std::this_thread::yield();
      queue.async([late] { *late = true; });
    });
  }
  EXPECT_TRUE(oneShot.isCancelled());
  EXPECT_TRUE(repeating.isCancelled());
  EXPECT_FALSE(*fired);
  EXPECT_EQ(fired.use_count(), 1);  // nothing is left that could still run
  EXPECT_FALSE(*late);
  EXPECT_EQ(late.use_count(), 1);
}

TEST(SerialQueueLifetime, DestroyedFromItsOwnTaskDropsTheRest) {
  auto queue = std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.test-self-destroy");
  auto later = std::make_shared<std::atomic<bool>>(false);
  std::promise<void> queued;
  std::shared_future<void> allQueued = queued.get_future().share();
  std::promise<void> destroyed;
  queue->async([&, allQueued] {
    allQueued.wait();
    queue.reset();
    destroyed.set_value();
  });
  queue->async([later] { *later = true; });
  queued.set_value();
  ASSERT_EQ(destroyed.get_future().wait_for(testsupport::generous), std::future_status::ready);
  // The thread releases the rest once the destroying task returns.
  while (later.use_count() > 1) std::this_thread::yield();
  EXPECT_FALSE(*later);
  EXPECT_EQ(later.use_count(), 1);
}

}  // namespace
}  // namespace vorlantic
