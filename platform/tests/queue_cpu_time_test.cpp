#include "platform/queue_cpu_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <string>

#include "platform/serial_queue.h"
#include "platform/testing/allocation_counter.h"
#include "platform/uuid.h"
#include "platform/worker_pool.h"

namespace vorlantic {
namespace queue_cpu_time_test {
namespace {

// Spins until this thread has used `nanoseconds` of processor time; returns what it used.
std::uint64_t burn(std::uint64_t nanoseconds) {
  const std::uint64_t began = queue_cpu_time::threadNanoseconds();
  volatile std::uint64_t sink = 0;
  std::uint64_t used = 0;
  while ((used = queue_cpu_time::threadNanoseconds() - began) < nanoseconds)
    for (int k = 0; k < 1000; ++k) sink = sink + static_cast<std::uint64_t>(k);
  return used;
}

std::string uniqueLabel() {
  return "fi.quolbaxen.Vorlantic.cpu-time-test." + Uuid::random().string();
}

// A worker-pool loop counts once it is done; a second task on the queue comes after that.
void settle(SerialQueue& queue) {
  queue.sync([] {});
}

std::uint64_t total(const std::string& label) {
  const auto totals = queue_cpu_time::nanosecondsByLabel();
  const auto found = totals.find(label);
  return found == totals.end() ? 0 : found->second;
}

class QueueCpuTime : public testing::Test {
 protected:
  void SetUp() override { queue_cpu_time::setEnabled(true); }
  void TearDown() override { queue_cpu_time::setEnabled(false); }
};

constexpr std::uint64_t ms = 1'000'000;

TEST_F(QueueCpuTime, ChargesEachTaskToItsOwnQueuesLabel) {
  const std::string busyLabel = uniqueLabel();
  const std::string idleLabel = uniqueLabel();
  SerialQueue busy(busyLabel);
  SerialQueue idle(idleLabel);
  idle.sync([] {});
  const std::uint64_t idleBefore = total(idleLabel);
  const std::uint64_t used = busy.sync([] { return burn(40 * ms); });
  settle(busy);
  settle(idle);
  EXPECT_GE(total(busyLabel), used);
  EXPECT_LT(total(busyLabel), used + 20 * ms);
  EXPECT_LT(total(idleLabel) - idleBefore, 5 * ms);
}

TEST_F(QueueCpuTime, QueuesOfOneLabelAddUpAndOutliveTheirQueues) {
  const std::string label = uniqueLabel();
  std::uint64_t used = 0;
  for (int i = 0; i < 2; ++i) {
    SerialQueue queue(label);
    used += queue.sync([] { return burn(15 * ms); });
    settle(queue);
  }
  EXPECT_GE(total(label), used);
  EXPECT_LT(total(label), used + 20 * ms);
}

TEST_F(QueueCpuTime, AWorkerPoolLoopCountsForTheQueueThatStartedIt) {
  const std::string label = uniqueLabel();
  WorkerPool pool(2, QueuePriority::normal);
  SerialQueue queue(label);
  std::atomic<std::uint64_t> used{0};
  queue.sync([&] { pool.parallelFor(8, [&](std::size_t) { used.fetch_add(burn(10 * ms)); }); });
  settle(queue);
  EXPECT_GE(total(label), used.load());
  EXPECT_LT(total(label), used.load() + 20 * ms);
  // A loop from a thread that is no queue's counts for nobody.
  const std::uint64_t before = total(label);
  pool.parallelFor(4, [](std::size_t) { burn(5 * ms); });
  EXPECT_LT(total(label) - before, 2 * ms);  // at most the settling task's tail
}

TEST_F(QueueCpuTime, ATaskStillRunningCountsWhatItHasUsedSoFar) {
  const std::string label = uniqueLabel();
  SerialQueue queue(label);
  std::promise<std::uint64_t> burned;
  std::promise<void> release;
  queue.async([&] {
    burned.set_value(burn(30 * ms));
    release.get_future().wait();
  });
  const std::uint64_t used = burned.get_future().get();
  EXPECT_GE(total(label), used);
  EXPECT_LT(total(label), used + 20 * ms);
  release.set_value();
  settle(queue);
  EXPECT_GE(total(label), used);
  EXPECT_LT(total(label), used + 20 * ms);
}

TEST_F(QueueCpuTime, CountsNothingWhileOff) {
  const std::string label = uniqueLabel();
  SerialQueue queue(label);
  queue.sync([] {});
  queue_cpu_time::setEnabled(false);
  const std::uint64_t before = total(label);
  queue.sync([] { burn(10 * ms); });
  settle(queue);
  // At most the tail of the task that was running as counting stopped.
  EXPECT_LT(total(label) - before, 2 * ms);
}

TEST_F(QueueCpuTime, CountingAllocatesNothingBetweenTasksNorInALoop) {
  SerialQueue queue(uniqueLabel());
  WorkerPool pool(2, QueuePriority::normal);
  std::uint64_t afterFirst = 0;
  std::uint64_t atSecond = 0;
  // Both queued before either runs, so that only the queue's own loop lies between them.
  queue.sync([&] {
    queue.async([&] { afterFirst = AllocationCounter::threadAllocations(); });
    queue.async([&] { atSecond = AllocationCounter::threadAllocations(); });
  });
  queue.sync(
      [&] { EXPECT_NO_ALLOCATION(pool.parallelFor(16, [](std::size_t) { burn(ms / 10); })); });
  EXPECT_EQ(atSecond, afterFirst);
}

}  // namespace
}  // namespace queue_cpu_time_test
}  // namespace vorlantic
