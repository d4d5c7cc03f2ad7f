#include "platform/worker_pool.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/testing/allocation_counter.h"

namespace vorlantic {
namespace {

// Work that grows with the index, so that the tiles take uneven times.
void unevenWork(std::size_t index) {
  volatile std::size_t sink = 0;
  for (std::size_t k = 0; k < (index % 17) * 200; ++k) sink = sink + k;
}

// Every index's run count, from any thread.
class Hits {
 public:
  explicit Hits(std::size_t count)
      : hits_(std::make_unique<std::atomic<int>[]>(count)), count_(count) {}
  void add(std::size_t index) { hits_[index].fetch_add(1, std::memory_order_relaxed); }
  bool eachExactlyOnce() const {
    for (std::size_t i = 0; i < count_; ++i)
      if (hits_[i].load() != 1) return false;
    return true;
  }

 private:
  std::unique_ptr<std::atomic<int>[]> hits_;
  std::size_t count_;
};

TEST(WorkerPool, RunsEveryIndexOfUnevenTilesExactlyOnce) {
  struct Case {
    std::size_t workers;
    std::size_t count;
  };
  const Case cases[] = {{0, 10}, {1, 1},    {1, 1000},
                        {3, 7},  {3, 5000}, {WorkerPool::defaultWorkerCount(), 333}};
  for (const Case& c : cases) {
    WorkerPool pool(c.workers, QueuePriority::normal);
    EXPECT_EQ(pool.workerCount(), c.workers);
    for (int round = 0; round < 20; ++round) {
      Hits hits(c.count);
      pool.parallelFor(c.count, [&](std::size_t i) {
        unevenWork(i);
        hits.add(i);
      });
      ASSERT_TRUE(hits.eachExactlyOnce()) << c.workers << " workers, " << c.count << " tiles";
    }
  }
  WorkerPool pool(2);
  pool.parallelFor(0, [](std::size_t) { FAIL() << "no index to run"; });
}

TEST(WorkerPool, TheCallingThreadTakesPart) {
  // At normal priority, so that the waiting worker cannot starve the caller of a processor.
  WorkerPool pool(1, QueuePriority::normal);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> callerRan{false};
  Hits hits(64);
  // The worker cannot get on until the caller has run a tile of its own.
  pool.parallelFor(64, [&](std::size_t i) {
    if (std::this_thread::get_id() == caller)
      callerRan = true;
    else
      while (!callerRan) std::this_thread::yield();
    hits.add(i);
  });
  EXPECT_TRUE(callerRan);
  EXPECT_TRUE(hits.eachExactlyOnce());
}

TEST(WorkerPool, NestedAndConcurrentLoopsEachRunWhole) {
  WorkerPool pool(2);
  constexpr std::size_t outer = 40;
  constexpr std::size_t inner = 25;
  Hits nested(outer * inner);
  pool.parallelFor(outer, [&](std::size_t i) {
    pool.parallelFor(inner, [&](std::size_t j) { nested.add(i * inner + j); });
  });
  EXPECT_TRUE(nested.eachExactlyOnce());

  constexpr int callers = 3;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < callers; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        Hits hits(97);
        pool.parallelFor(97, [&](std::size_t i) {
          unevenWork(i);
          hits.add(i);
        });
        if (!hits.eachExactlyOnce()) ++failures;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

TEST(WorkerPool, ALoopAllocatesNothing) {
  WorkerPool pool(2);
  std::vector<float> tiles(512, 1.0f);
  auto scale = [&](std::size_t i) { tiles[i] *= 0.5f; };
  pool.parallelFor(tiles.size(), scale);  // the workers have started
  AllocationCounter counter;
  for (int round = 0; round < 1000; ++round) pool.parallelFor(tiles.size(), scale);
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_EQ(counter.frees(), 0u);
}

TEST(WorkerPool, WorkersRunAtRealTimePriorityWhereGranted) {
  WorkerPool pool(2);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> wrongPolicy{0};
  pool.parallelFor(64, [&](std::size_t i) {
    unevenWork(i);
    if (std::this_thread::get_id() == caller) return;
    if ((sched_getscheduler(0) == SCHED_FIFO) != pool.isRealTime()) ++wrongPolicy;
  });
  EXPECT_EQ(wrongPolicy, 0);

  WorkerPool normal(1, QueuePriority::normal);
  EXPECT_FALSE(normal.isRealTime());
}

// The shared pool carries picture work for normal-priority threads: at real-time priority
// (and with its callers raised to it) a machine too slow for the pictures gave them every
// processor, and the sound's feeders none.
TEST(WorkerPool, TheSharedPoolAndItsCallersStayAtNormalPriority) {
  WorkerPool& pool = WorkerPool::shared();
  EXPECT_FALSE(pool.isRealTime());
  ASSERT_NE(sched_getscheduler(0), SCHED_FIFO);
  std::atomic<int> realTime{0};
  pool.parallelFor(256, [&](std::size_t i) {
    unevenWork(i);
    if (sched_getscheduler(0) == SCHED_FIFO) ++realTime;
  });
  EXPECT_EQ(realTime, 0);
}

}  // namespace
}  // namespace vorlantic
