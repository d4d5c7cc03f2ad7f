// The worker's own parts on their own: its queue, the ingress limiter and ring, and the
// retire ring.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "audio/engine/live/live_audio_ingress_limiter.h"
#include "audio/engine/live/live_audio_ingress_ring.h"
#include "audio/engine/live/live_audio_retire_ring.h"
#include "audio/engine/live/live_audio_worker_queue.h"
#include "platform/testing/allocation_counter.h"

namespace vorlantic {
namespace {

TEST(LiveAudioIngressLimiter, BoundsEachSourceAndAllAndForgetsASourceWithNothingInFlight) {
  LiveAudioIngressLimiter limiter;
  const Uuid a = Uuid::random();
  for (int i = 0; i < LiveAudioIngressLimiter::maximumPerSource; ++i) ASSERT_TRUE(limiter.admit(a));
  EXPECT_FALSE(limiter.admit(a));
  EXPECT_EQ(limiter.droppedBlockCount, 1u);
  limiter.complete(a);
  EXPECT_TRUE(limiter.admit(a));
  for (int i = 0; i < LiveAudioIngressLimiter::maximumPerSource; ++i) limiter.complete(a);
  EXPECT_EQ(limiter.entryCount, 0u);
  EXPECT_EQ(limiter.totalInFlight, 0);
  // Ten sources at their bound fill the total; an eleventh is refused.
  std::vector<Uuid> sources(10);
  EXPECT_NO_ALLOCATION(for (Uuid& source
                            : sources) {
    source = Uuid::random();
    for (int i = 0; i < LiveAudioIngressLimiter::maximumPerSource; ++i) limiter.admit(source);
  });
  EXPECT_EQ(limiter.totalInFlight, LiveAudioIngressLimiter::maximumTotal);
  EXPECT_FALSE(limiter.admit(Uuid::random()));
  // Completing an unknown source changes nothing.
  limiter.complete(Uuid::random());
  EXPECT_EQ(limiter.totalInFlight, LiveAudioIngressLimiter::maximumTotal);
}

LiveAudioIngressRecord recordOf(const Uuid& source, std::int64_t frames) {
  LiveAudioIngressRecord record;
  record.planar.descriptor.sourceID = source;
  record.planar.sampleCount = frames;
  return record;
}

TEST(LiveAudioIngressRing, ManyProducersOneConsumerInOrderPerProducerAndBounded) {
  auto ring = std::make_unique<LiveAudioIngressRing>();
  // Full: a push beyond the capacity is refused.
  const Uuid source = Uuid::random();
  for (std::size_t i = 0; i < LiveAudioIngressRing::capacity; ++i)
    ASSERT_TRUE(ring->push(recordOf(source, static_cast<std::int64_t>(i))));
  EXPECT_FALSE(ring->push(recordOf(source, 0)));
  LiveAudioIngressRecord out;
  for (std::size_t i = 0; i < LiveAudioIngressRing::capacity; ++i) {
    ASSERT_TRUE(ring->pop(out));
    EXPECT_EQ(out.planar.sampleCount, static_cast<std::int64_t>(i));
  }
  EXPECT_FALSE(ring->pop(out));
  // Four producers at once: each one's records arrive in its order, none lost.
  std::vector<Uuid> producers(4);
  for (Uuid& id : producers) id = Uuid::random();
  constexpr int perProducer = 5000;
  std::vector<std::thread> threads;
  for (const Uuid& id : producers)
    threads.emplace_back([&, id] {
      for (int i = 0; i < perProducer; ++i)
        while (!ring->push(recordOf(id, i))) std::this_thread::yield();
    });
  std::vector<std::int64_t> next(producers.size(), 0);
  int received = 0;
  while (received < perProducer * static_cast<int>(producers.size())) {
    if (!ring->pop(out)) continue;
    const auto at = static_cast<std::size_t>(
        std::find(producers.begin(), producers.end(), out.sourceID()) - producers.begin());
    ASSERT_LT(at, producers.size());
    EXPECT_EQ(out.planar.sampleCount, next[at]++);
    ++received;
  }
  for (std::thread& thread : threads) thread.join();
}

TEST(LiveAudioRetireRing, PushesWithoutFreeingAndDrainsOffTheProducer) {
  auto ring = std::make_unique<LiveAudioRetireRing>();
  auto object = std::make_shared<int>(7);
  std::weak_ptr<int> watch = object;
  std::shared_ptr<const void> held = std::move(object);
  EXPECT_NO_ALLOCATION(EXPECT_TRUE(ring->push(held)));
  EXPECT_FALSE(held);
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(ring->drain(), 1u);
  EXPECT_TRUE(watch.expired());
  // Full: the caller keeps what did not fit.
  for (std::size_t i = 0; i < LiveAudioRetireRing::capacity; ++i) {
    std::shared_ptr<const void> one = std::make_shared<int>(1);
    ASSERT_TRUE(ring->push(one));
  }
  std::shared_ptr<const void> extra = std::make_shared<int>(2);
  EXPECT_FALSE(ring->push(extra));
  EXPECT_TRUE(extra);
  EXPECT_EQ(ring->drain(), LiveAudioRetireRing::capacity);
  EXPECT_EQ(ring->drain(), 0u);
}

TEST(LiveAudioWorkerQueue, RunsClosuresInOrderHandsEachOnAndCountsFailures) {
  std::vector<std::shared_ptr<const void>> retired;
  std::atomic<int> ticks{0};
  std::atomic<std::thread::id> queueThread{};
  std::atomic<bool> handedOnOffList{true};
  std::vector<int> order;
  std::atomic<int> done{0};
  {
    LiveAudioWorkerQueue queue([&] { ++ticks; }, [] {},
                               [&](std::shared_ptr<const void>&& closure) {
                                 // The closure still lives when it is handed on: retire decides
                                 // where it dies.
                                 handedOnOffList = handedOnOffList && closure != nullptr;
                                 retired.push_back(std::move(closure));
                               },
                               1'000'000);
    for (int i = 0; i < 100; ++i)
      queue.async([&, i] {
        queueThread = std::this_thread::get_id();
        order.push_back(i);
        if (i == 50) throw std::runtime_error("fails");
        ++done;
      });
    queue.setTimer(true);
    while (ticks.load() < 3) std::this_thread::yield();
    queue.setTimer(false);
    std::atomic<bool> last{false};
    queue.async([&] { last = true; });
    while (!last) std::this_thread::yield();
    EXPECT_TRUE(queue.failedClosureCount() == 1u);
  }
  EXPECT_NE(queueThread.load(), std::this_thread::get_id());
  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(order, expected);
  EXPECT_EQ(done.load(), 99);
  EXPECT_EQ(retired.size(), 101u);
  EXPECT_TRUE(handedOnOffList);
}

}  // namespace
}  // namespace vorlantic
