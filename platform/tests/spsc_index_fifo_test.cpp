#include "platform/spsc_index_fifo.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/testing/allocation_counter.h"

namespace vorlantic {
namespace {

bool push(SpscIndexFifo& fifo, std::vector<std::uint64_t>& slots, std::uint64_t value) {
  std::uint64_t position = 0;
  if (!fifo.beginPush(position)) return false;
  slots[fifo.slot(position)] = value;
  fifo.endPush(position);
  return true;
}

bool pop(SpscIndexFifo& fifo, const std::vector<std::uint64_t>& slots, std::uint64_t& value) {
  std::uint64_t position = 0;
  if (!fifo.beginPop(position)) return false;
  value = slots[fifo.slot(position)];
  fifo.endPop(position);
  return true;
}

// Power-of-two capacities take the mask, the others the remainder: both must agree.
class SpscIndexFifoCapacity : public testing::TestWithParam<std::uint64_t> {};

TEST_P(SpscIndexFifoCapacity, FillsToCapacityEmptiesAndWrapsInOrder) {
  const std::uint64_t capacity = GetParam();
  SpscIndexFifo fifo(capacity);
  ASSERT_EQ(fifo.capacity(), capacity);
  std::vector<std::uint64_t> slots(capacity, 0);
  std::uint64_t next = 0;
  std::uint64_t expected = 0;
  // Several laps, each filled to the brim and emptied, so that every slot is reused.
  for (int lap = 0; lap < 5; ++lap) {
    EXPECT_TRUE(fifo.isEmpty());
    for (std::uint64_t i = 0; i < capacity; ++i) ASSERT_TRUE(push(fifo, slots, next++));
    std::uint64_t position = 0;
    EXPECT_FALSE(fifo.beginPush(position)) << "full at " << capacity;
    EXPECT_FALSE(fifo.isEmpty());
    EXPECT_EQ(fifo.pushedCount() - fifo.poppedCount(), capacity);
    for (std::uint64_t i = 0; i < capacity; ++i) {
      std::uint64_t value = 0;
      ASSERT_TRUE(pop(fifo, slots, value));
      EXPECT_EQ(value, expected++);
    }
    std::uint64_t value = 0;
    EXPECT_FALSE(pop(fifo, slots, value));
  }
  // Half a ring in, then one in and one out, so that head and tail cross the end apart.
  const std::uint64_t half = capacity / 2;
  for (std::uint64_t i = 0; i < half; ++i) ASSERT_TRUE(push(fifo, slots, next++));
  for (std::uint64_t i = 0; i < 3 * capacity; ++i) {
    ASSERT_TRUE(push(fifo, slots, next++));
    std::uint64_t value = 0;
    ASSERT_TRUE(pop(fifo, slots, value));
    EXPECT_EQ(value, expected++);
  }
  EXPECT_EQ(fifo.pushedCount() - fifo.poppedCount(), half);
}

INSTANTIATE_TEST_SUITE_P(Capacities, SpscIndexFifoCapacity, testing::Values(1, 2, 3, 8, 1000));

TEST(SpscIndexFifo, SlotWrapsAtTheCapacity) {
  struct Case {
    std::uint64_t capacity;
    std::uint64_t position;
    std::size_t slot;
  };
  const Case cases[] = {{1, 0, 0}, {1, 7, 0},       {4, 3, 3},           {4, 4, 0},
                        {4, 9, 1}, {6, 5, 5},       {6, 6, 0},           {6, 13, 1},
                        {0, 5, 0}, {2048, 2049, 1}, {1000, 123'456, 456}};
  for (const Case& c : cases) {
    const SpscIndexFifo fifo(c.capacity);
    EXPECT_EQ(fifo.slot(c.position), c.slot) << c.capacity << " " << c.position;
  }
}

TEST(SpscIndexFifo, CapacityZeroRefusesEveryPush) {
  SpscIndexFifo fifo(0);
  std::uint64_t position = 0;
  EXPECT_FALSE(fifo.beginPush(position));
  EXPECT_FALSE(fifo.beginPop(position));
  EXPECT_TRUE(fifo.isEmpty());
}

TEST(SpscIndexFifo, ABeginWithoutEndPublishesNothing) {
  SpscIndexFifo fifo(2);
  std::uint64_t position = 0;
  ASSERT_TRUE(fifo.beginPush(position));
  EXPECT_TRUE(fifo.isEmpty());
  std::uint64_t popped = 0;
  EXPECT_FALSE(fifo.beginPop(popped));
  fifo.endPush(position);
  ASSERT_TRUE(fifo.beginPop(popped));
  EXPECT_EQ(popped, position);
  // Until the consumer gives it back, the slot still counts as taken.
  ASSERT_TRUE(fifo.beginPush(position));
  fifo.endPush(position);
  EXPECT_FALSE(fifo.beginPush(position));
  fifo.endPop(popped);
  EXPECT_TRUE(fifo.beginPush(position));
}

TEST(SpscIndexFifo, PushAndPopDoNotAllocate) {
  SpscIndexFifo fifo(4);
  std::vector<std::uint64_t> slots(4, 0);
  std::uint64_t value = 0;
  EXPECT_NO_ALLOCATION({
    for (std::uint64_t i = 0; i < 10; ++i) {
      push(fifo, slots, i);
      pop(fifo, slots, value);
    }
  });
  EXPECT_EQ(value, 9u);
}

// The two sides on their own threads: every value arrives once, in order.
TEST(SpscIndexFifo, CarriesEveryValueInOrderBetweenTwoThreads) {
  constexpr std::uint64_t count = 200'000;
  SpscIndexFifo fifo(16);
  std::vector<std::uint64_t> slots(16, 0);
  std::thread producer([&] {
    for (std::uint64_t i = 0; i < count;) {
      if (push(fifo, slots, i)) {
        ++i;
      } else {
        std::this_thread::yield();
      }
    }
  });
  std::uint64_t expected = 0;
  bool inOrder = true;
  while (expected < count) {
    std::uint64_t value = 0;
    if (!pop(fifo, slots, value)) {
      std::this_thread::yield();
      continue;
    }
    inOrder = inOrder && value == expected;
    ++expected;
  }
  producer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_TRUE(fifo.isEmpty());
}

}  // namespace
}  // namespace vorlantic
