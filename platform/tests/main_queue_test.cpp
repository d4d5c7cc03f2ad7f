#include "platform/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/tests/generous_wait.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;

using testsupport::generous;

class MainQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { main.runUntilIdle(); }
  void TearDown() override {
    main.setWaker({});
    main.runUntilIdle();
  }
  MainQueue& main = MainQueue::shared();
};

TEST_F(MainQueueTest, RunUntilIdleRunsEverythingReadyInOrder) {
  std::vector<int> order;
  main.async([&] {
    order.push_back(1);
    main.async([&] { order.push_back(3); });  // queued by a task: still before idle
  });
  main.async([&] { order.push_back(2); });
  EXPECT_EQ(main.runUntilIdle(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(main.runUntilIdle(), 0u);
}

TEST_F(MainQueueTest, NothingRunsUntilTheMainThreadPumps) {
  std::atomic<bool> ran{false};
  std::thread worker([&] { main.async([&] { ran = true; }); });
  worker.join();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(main.runUntil([&] { return ran.load(); }, generous));
}

TEST_F(MainQueueTest, RunsOnTheMainThreadOnly) {
  EXPECT_TRUE(main.isCurrent());
  EXPECT_TRUE(isMainThread());
  std::atomic<bool> currentElsewhere{true};
  std::atomic<bool> refused{false};
  std::thread worker([&] {
    currentElsewhere = main.isCurrent();
    try {
      main.runUntilIdle();
    } catch (const Error&) {
      refused = true;
    }
  });
  worker.join();
  EXPECT_FALSE(currentElsewhere);
  EXPECT_TRUE(refused);
}

TEST_F(MainQueueTest, RunUntilGivesUpAtTheTimeout) {
  EXPECT_FALSE(main.runUntil([] { return false; }, 10ms));
}

TEST_F(MainQueueTest, RunUntilSeesConditionsSetOffTheQueue) {
  std::atomic<bool> flag{false};
  std::thread worker([&] { flag = true; });
  EXPECT_TRUE(main.runUntil([&] { return flag.load(); }, generous));
  worker.join();
}

TEST_F(MainQueueTest, TimersFireWhilePumpedAndCancelledOnesDoNot) {
  bool cancelledRan = false;
  bool fired = false;
  TimerHandle cancelled = main.after(5ms, [&] { cancelledRan = true; });
  TimerHandle later = main.after(20ms, [&] { fired = true; });
  cancelled.cancel();
  EXPECT_TRUE(main.runUntil([&] { return fired; }, generous));
  EXPECT_FALSE(cancelledRan);
}

TEST_F(MainQueueTest, RunForRunsTimersThatFallDue) {
  int ticks = 0;
  {
    RepeatingTimer timer = main.every(1ms, 0ms, [&] { ++ticks; });
    EXPECT_TRUE(main.runUntil([&] { return ticks >= 3; }, generous));
  }
  const int atCancel = ticks;
  main.runFor(10ms);
  EXPECT_EQ(ticks, atCancel);
}

TEST_F(MainQueueTest, WakerAndDrainServeAnEventLoop) {
  std::atomic<int> wakes{0};
  main.setWaker([&] { ++wakes; });

  std::thread worker([&] { main.async([] {}); });
  worker.join();
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(main.drain(), 1u);

  // A batch holds what was ready when drain began; the follow-up asks for another turn.
  std::vector<int> order;
  main.async([&] {
    order.push_back(1);
    main.async([&] { order.push_back(2); });
  });
  const int before = wakes;
  EXPECT_EQ(main.drain(), 1u);
  EXPECT_EQ(order, (std::vector<int>{1}));
  EXPECT_GT(wakes, before);
  EXPECT_EQ(main.drain(), 1u);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(MainQueueTest, NextDeadlineTellsTheEventLoopWhenToComeBack) {
  std::atomic<int> wakes{0};
  main.setWaker([&] { ++wakes; });
  EXPECT_FALSE(main.nextDeadline().has_value());

  const auto before = std::chrono::steady_clock::now();
  TimerHandle timer = main.after(1h, [] {});
  EXPECT_EQ(wakes, 1);  // a new earliest deadline
  const auto deadline = main.nextDeadline();
  ASSERT_TRUE(deadline.has_value());
  EXPECT_GE(*deadline, before + 1h);

  main.async([] {});
  const auto ready = main.nextDeadline();
  ASSERT_TRUE(ready.has_value());
  EXPECT_LE(*ready, std::chrono::steady_clock::now());
  main.drain();

  timer.cancel();
  EXPECT_FALSE(main.nextDeadline().has_value());
}

}  // namespace
}  // namespace vorlantic
