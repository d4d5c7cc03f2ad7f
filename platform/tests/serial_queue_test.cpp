#include "platform/serial_queue.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/tests/generous_wait.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;

using testsupport::generous;

// Waits for every task and timer already due on queue to have run.
void settle(SerialQueue& queue) {
  queue.sync([] {});
}

// Returns once a timer queued after `delay` has fired: every earlier deadline has passed.
void waitPast(SerialQueue& queue, std::chrono::nanoseconds delay) {
  std::promise<void> fired;
  auto handle = queue.after(delay, [&] { fired.set_value(); });
  ASSERT_EQ(fired.get_future().wait_for(generous), std::future_status::ready);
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
  ASSERT_EQ(future.wait_for(generous), std::future_status::ready);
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

TEST(SerialQueueTimers, AfterRunsOnceOnTheQueue) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-after");
  std::promise<bool> ran;
  auto handle = queue.after(5ms, [&] { ran.set_value(queue.isCurrent()); });
  auto future = ran.get_future();
  ASSERT_EQ(future.wait_for(generous), std::future_status::ready);
  EXPECT_TRUE(future.get());
  settle(queue);
  EXPECT_TRUE(handle.isCancelled());  // spent
}

TEST(SerialQueueTimers, TimersFireInDeadlineOrder) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-deadlines");
  std::vector<int> order;
  std::promise<void> last;
  // Deadlines far apart, so that a slow machine still queues them in this order.
  auto c = queue.after(300ms, [&] {
    order.push_back(3);
    last.set_value();
  });
  auto a = queue.after(100ms, [&] { order.push_back(1); });
  auto b = queue.after(200ms, [&] { order.push_back(2); });
  ASSERT_EQ(last.get_future().wait_for(generous), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueueTimers, CancelledBeforeItFiresNeverRunsAndReleasesTheTask) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-cancel");
  auto ran = std::make_shared<std::atomic<bool>>(false);
  // The queue is held busy until the cancel, so the timer cannot fire first however slow
  // the machine is.
  std::promise<void> release;
  queue.async([released = release.get_future().share()] { released.wait(); });
  TimerHandle handle = queue.after(0ms, [ran] { *ran = true; });
  handle.cancel();
  release.set_value();
  EXPECT_TRUE(handle.isCancelled());
  EXPECT_EQ(ran.use_count(), 1);  // the task and its captures are gone
  waitPast(queue, 10ms);
  EXPECT_FALSE(*ran);
}

TEST(SerialQueueTimers, RepeatingTimerTicksUntilCancelled) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-repeat");
  std::atomic<int> ticks{0};
  std::promise<void> three;
  RepeatingTimer timer = queue.every(2ms, 1ms, [&] {
    if (++ticks == 3) three.set_value();
  });
  ASSERT_EQ(three.get_future().wait_for(generous), std::future_status::ready);
  timer.cancel();
  const int atCancel = ticks;
  waitPast(queue, 20ms);
  EXPECT_EQ(ticks, atCancel);
}

TEST(SerialQueueTimers, RepeatingTimerCanCancelItselfFromItsTask) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-self-cancel");
  int ticks = 0;
  RepeatingTimer timer;
  std::promise<void> cancelled;
  queue.sync([&] {
    timer = queue.every(1ms, 0ms, [&] {
      if (++ticks == 2) {
        timer.cancel();
        cancelled.set_value();
      }
    });
  });
  ASSERT_EQ(cancelled.get_future().wait_for(generous), std::future_status::ready);
  waitPast(queue, 10ms);
  EXPECT_EQ(queue.sync([&] { return ticks; }), 2);
}

TEST(SerialQueueTimers, DroppingTheRepeatingTimerCancelsIt) {
  SerialQueue queue("fi.quolbaxen.Vorlantic.test-drop");
  auto ticks = std::make_shared<std::atomic<int>>(0);
  {
    RepeatingTimer timer = queue.every(1ms, 0ms, [ticks] { ++*ticks; });
  }
  EXPECT_EQ(ticks.use_count(), 1);
  // A slow machine may tick before the drop; none may follow it.
  const int atDrop = *ticks;
  waitPast(queue, 10ms);
  EXPECT_EQ(*ticks, atDrop);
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
  ASSERT_EQ(started.get_future().wait_for(generous), std::future_status::ready);
  std::atomic<bool> finishedWhenCancelReturned{false};
  std::thread canceller([&] {
    handle.cancel();
    finishedWhenCancelReturned = finished.load();
  });
  std::this_thread::sleep_for(20ms);  // gives the canceller time to block; not asserted on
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
    releaser = std::thread([&] {
      std::this_thread::sleep_for(10ms);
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
  ASSERT_EQ(destroyed.get_future().wait_for(generous), std::future_status::ready);
  // The thread releases the rest once the destroying task returns.
  for (int i = 0; i < 2000 && later.use_count() > 1; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(*later);
  EXPECT_EQ(later.use_count(), 1);
}

}  // namespace
}  // namespace vorlantic
