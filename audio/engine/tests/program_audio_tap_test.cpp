#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "audio/engine/program_audio_tap.h"
#include "audio/program_audio_queue.h"

namespace vorlantic {
namespace {

std::vector<float> samples(std::size_t count, float first) {
  std::vector<float> values(count);
  for (std::size_t i = 0; i < count; ++i) values[i] = first + static_cast<float>(i);
  return values;
}

TEST(ProgramAudioQueue, SizesBelowTheMinimumAreRaised) {
  const ProgramAudioQueue tiny(0, 1);
  EXPECT_EQ(tiny.framesPerBlock(), 1);
  EXPECT_EQ(tiny.capacityBlocks(), 2);
  const ProgramAudioQueue negative(-4, -9);
  EXPECT_EQ(negative.framesPerBlock(), 1);
  EXPECT_EQ(negative.capacityBlocks(), 2);
  const ProgramAudioQueue usual(480, 64);
  EXPECT_EQ(usual.framesPerBlock(), 480);
  EXPECT_EQ(usual.capacityBlocks(), 64);
}

TEST(ProgramAudioQueue, AFullQueueRefusesNewBlocksAndKeepsTheQueuedOnes) {
  ProgramAudioQueue queue(4, 2);
  for (int block = 0; block < 3; ++block) {
    const auto left = samples(4, 100.0f * block);
    const auto right = samples(4, 100.0f * block + 50);
    queue.enqueue(left, right, block * 4, block == 1);
  }
  EXPECT_EQ(queue.submittedBlocks(), 2u);
  EXPECT_EQ(queue.refusedBlocks(), 1u);

  std::vector<float> left(4), right(4);
  for (int block = 0; block < 2; ++block) {
    const auto header = queue.dequeue(left, right);
    ASSERT_TRUE(header) << block;
    EXPECT_EQ(*header, (ProgramAudioBlockHeader{block * 4, 4, block == 1}));
    EXPECT_EQ(left, samples(4, 100.0f * block));
    EXPECT_EQ(right, samples(4, 100.0f * block + 50));
  }
  EXPECT_FALSE(queue.dequeue(left, right));
}

TEST(ProgramAudioQueue, BlocksOfNoFramesOrTooManyAreSkippedUncounted) {
  ProgramAudioQueue queue(4, 8);
  const auto five = samples(5, 0);
  const std::vector<float> none;
  EXPECT_FALSE(queue.enqueue(five, five, 0, false));
  EXPECT_FALSE(queue.enqueue(none, none, 0, false));
  EXPECT_FALSE(queue.enqueue(five, none, 0, false));  // the shorter side counts
  EXPECT_EQ(queue.submittedBlocks(), 0u);
  EXPECT_EQ(queue.refusedBlocks(), 0u);

  // Sides of unequal length: the block is as long as the shorter one.
  const auto three = samples(3, 10);
  EXPECT_TRUE(queue.enqueue(five, three, 7, false));
  std::vector<float> left(4, -1), right(4, -1);
  EXPECT_EQ(queue.dequeue(left, right), (ProgramAudioBlockHeader{7, 3, false}));
  EXPECT_EQ(left, (std::vector<float>{0, 1, 2, -1}));
  EXPECT_EQ(right, (std::vector<float>{10, 11, 12, -1}));
}

TEST(ProgramAudioQueue, ShortConsumerBuffersLeaveTheBlockQueued) {
  ProgramAudioQueue queue(4, 4);
  const auto block = samples(4, 1);
  queue.enqueue(block, block, 0, false);
  std::vector<float> shortLeft(3), left(4), right(4);
  EXPECT_FALSE(queue.dequeue(shortLeft, right));
  EXPECT_FALSE(queue.dequeue(left, shortLeft));
  EXPECT_EQ(queue.dequeue(left, right), (ProgramAudioBlockHeader{0, 4, false}));
  EXPECT_EQ(left, block);
}

TEST(ProgramAudioQueue, ManyBlocksBetweenTwoThreadsArriveWholeAndInOrder) {
  // Block n starts at frame 8n and holds 1 to 8 frames whose left sample i is n + i/16
  // and whose right sample is its negative; the consumer sometimes offers a buffer that
  // is too short, which must leave the block where it is.
  constexpr std::int64_t blockCount = 2'000'000;
  constexpr int framesPerBlock = 8;
  ProgramAudioQueue queue(framesPerBlock, 64);
  const auto frames = [](std::int64_t n) { return static_cast<int>(n % framesPerBlock) + 1; };
  const auto sample = [](std::int64_t n, int i) {
    return static_cast<float>(n % 100'000) + static_cast<float>(i) / 16.0f;
  };

  std::atomic<bool> producerDone{false};
  std::thread producer([&] {
    std::vector<float> left(framesPerBlock), right(framesPerBlock);
    for (std::int64_t n = 0; n < blockCount; ++n) {
      const int count = frames(n);
      for (int i = 0; i < count; ++i) {
        left[i] = sample(n, i);
        right[i] = -sample(n, i);
      }
      queue.enqueue(std::span<const float>(left).first(count),
                    std::span<const float>(right).first(count), n * framesPerBlock, false);
    }
    producerDone.store(true);
  });

  std::int64_t received = 0;
  std::int64_t previousBlock = -1;
  std::int64_t mismatches = 0;
  std::vector<float> left(framesPerBlock), right(framesPerBlock);
  std::vector<float> shortLeft(1), shortRight(1);
  for (std::uint64_t attempt = 0;; ++attempt) {
    const bool offersShort = attempt % 97 == 96;  // one frame: only one-frame blocks fit
    std::span<float> intoLeft = offersShort ? std::span<float>(shortLeft) : left;
    std::span<float> intoRight = offersShort ? std::span<float>(shortRight) : right;
    auto header = queue.dequeue(intoLeft, intoRight);
    if (!header) {
      if (offersShort) continue;
      if (!producerDone.load()) {
        std::this_thread::yield();
        continue;
      }
      // Everything the producer queued is visible once it is seen to be done.
      header = queue.dequeue(intoLeft, intoRight);
      if (!header) break;
    }
    const std::int64_t n = header->startFrame / framesPerBlock;
    ASSERT_GT(n, previousBlock);
    ASSERT_EQ(header->frameCount, frames(n));
    for (int i = 0; i < header->frameCount; ++i)
      if (intoLeft[i] != sample(n, i) || intoRight[i] != -sample(n, i)) ++mismatches;
    previousBlock = n;
    ++received;
  }
  producer.join();
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(queue.submittedBlocks() + queue.refusedBlocks(),
            static_cast<std::uint64_t>(blockCount));
  EXPECT_EQ(static_cast<std::uint64_t>(received), queue.submittedBlocks());
  EXPECT_GT(received, 0);
}

TEST(ProgramAudioTiming, FramesToNanoseconds) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t frame;
    int rate;
    std::int64_t nanoseconds;
  };
  const Case cases[] = {
      {48'000, 48'000, 1'000'000'000},
      {1, 48'000, 20'833},
      {96'000, 48'000, 2'000'000'000},
      {96'001, 48'000, 2'000'020'833},
      {-1, 48'000, -20'833},
      {12345, 0, 0},
      {12345, -48'000, 0},
      // The largest count of seconds that still fits, and beyond it saturation.
      {9'223'372'036 * 48'000, 48'000, 9'223'372'036'000'000'000},
      {max, 48'000, max},
      {max, 1, max},
      {min, 1, min},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgramAudioTiming::nanoseconds(c.frame, c.rate), c.nanoseconds)
        << c.frame << " at " << c.rate;
}

Uuid sink(std::uint8_t n) {
  Uuid::Bytes bytes{};
  bytes[0] = n;
  return Uuid(bytes);
}

TEST(ProgramAudioTap, QueuesAreAttachedToTheirMix) {
  ProgramAudioTap tap;
  auto a1 = std::make_shared<ProgramAudioQueue>(4, 4);
  auto a2 = std::make_shared<ProgramAudioQueue>(4, 4);
  auto m = std::make_shared<ProgramAudioQueue>(4, 4);
  tap.register_(sink(1), AudioMix::busA, a1);
  tap.register_(sink(2), AudioMix::busA, a2);
  tap.register_(sink(3), AudioMix::master, m);

  ProgramAudioQueueList list;
  tap.queues(AudioMix::busA, list);
  EXPECT_EQ(list.size(), 2u);
  tap.queues(AudioMix::master, list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(&list[0], m.get());
  tap.queues(AudioMix::busH, list);
  EXPECT_TRUE(list.empty());

  tap.unregister(sink(1));
  tap.queues(AudioMix::busA, list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(&list[0], a2.get());
  tap.unregister(sink(9));  // not registered: nothing

  // The same sink again replaces its registration, moving it to another mix.
  tap.register_(sink(2), AudioMix::busB, a2);
  tap.queues(AudioMix::busA, list);
  EXPECT_TRUE(list.empty());
  tap.queues(AudioMix::busB, list);
  EXPECT_EQ(list.size(), 1u);
}

TEST(ProgramAudioTap, AQuantumReachesEveryQueueOfItsMix) {
  ProgramAudioTap tap;
  auto wide = std::make_shared<ProgramAudioQueue>(8, 4);
  auto narrow = std::make_shared<ProgramAudioQueue>(2, 4);  // too small: skipped
  auto other = std::make_shared<ProgramAudioQueue>(8, 4);
  tap.register_(sink(1), AudioMix::master, wide);
  tap.register_(sink(2), AudioMix::master, narrow);
  tap.register_(sink(3), AudioMix::busC, other);

  ProgramAudioQueueList list;
  tap.queues(AudioMix::master, list);
  const auto left = samples(4, 1);
  const auto right = samples(6, 100);
  ProgramAudioTap::write(list, left, right, 480, true);
  EXPECT_EQ(wide->submittedBlocks(), 1u);
  EXPECT_EQ(narrow->submittedBlocks() + narrow->refusedBlocks(), 0u);
  EXPECT_EQ(other->submittedBlocks(), 0u);
  std::vector<float> l(8), r(8);
  EXPECT_EQ(wide->dequeue(l, r), (ProgramAudioBlockHeader{480, 4, true}));
}

TEST(ProgramAudioTap, AQueueTakenByTheRenderPassOutlivesItsRegistration) {
  ProgramAudioTap tap;
  auto queue = std::make_shared<ProgramAudioQueue>(4, 4);
  const std::weak_ptr<ProgramAudioQueue> watch = queue;
  tap.register_(sink(1), AudioMix::master, std::move(queue));

  ProgramAudioQueueList list;
  tap.queues(AudioMix::master, list);
  tap.unregister(sink(1));  // the output stops while the quantum is in progress
  tap.releaseRetiredQueues();
  ASSERT_FALSE(watch.expired());  // the list still holds it, and the tap keeps it too
  const auto block = samples(4, 0);
  ProgramAudioTap::write(list, block, block, 0, false);  // still receives this quantum
  EXPECT_EQ(watch.lock()->submittedBlocks(), 1u);

  list.clear();  // the render pass lets go: not the last reference
  EXPECT_FALSE(watch.expired());
  tap.releaseRetiredQueues();  // off the real-time thread
  EXPECT_TRUE(watch.expired());
}

TEST(ProgramAudioTap, TakingQueuesManyTimesReusesTheList) {
  ProgramAudioTap tap;
  std::vector<std::shared_ptr<ProgramAudioQueue>> queues;
  for (std::uint8_t i = 0; i < 7; ++i) {
    queues.push_back(std::make_shared<ProgramAudioQueue>(480, 64));
    tap.register_(sink(i), allAudioMixes[i % audioMixCount], queues.back());
  }
  std::array<ProgramAudioQueueList, audioMixCount> lists;
  const std::vector<float> left(480, 0.25f), right(480, -0.25f);
  std::vector<float> outLeft(480), outRight(480);
  for (int quantum = 0; quantum < 20'000; ++quantum) {
    for (AudioMix mix : allAudioMixes) {
      tap.queues(mix, lists[index(mix)]);
      ProgramAudioTap::write(lists[index(mix)], left, right, quantum * 480LL, false);
    }
    for (auto& queue : queues) queue->dequeue(outLeft, outRight);
  }
  for (auto& queue : queues) {
    EXPECT_EQ(queue->submittedBlocks(), 20'000u);
    EXPECT_EQ(queue->refusedBlocks(), 0u);
  }
}

TEST(ProgramAudioTap, AMixTakesAtMostOneListOfQueues) {
  ProgramAudioTap tap;
  for (std::size_t i = 0; i < ProgramAudioQueueList::capacity; ++i)
    tap.register_(sink(static_cast<std::uint8_t>(i)), AudioMix::busD,
                  std::make_shared<ProgramAudioQueue>(4, 2));
  try {
    tap.register_(sink(200), AudioMix::busD, std::make_shared<ProgramAudioQueue>(4, 2));
    ADD_FAILURE() << "a queue beyond the list's capacity was registered";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "The Bus D mix cannot take more than 32 outputs.");
  }
  // Replacing one that is there is still fine, and other mixes are not affected.
  tap.register_(sink(0), AudioMix::busD, std::make_shared<ProgramAudioQueue>(4, 2));
  tap.register_(sink(201), AudioMix::busE, std::make_shared<ProgramAudioQueue>(4, 2));
  ProgramAudioQueueList list;
  tap.queues(AudioMix::busD, list);
  EXPECT_EQ(list.size(), ProgramAudioQueueList::capacity);
}

}  // namespace
}  // namespace vorlantic
