#include "model/journal/journal_ring_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vorlantic {
namespace journal_ring_buffer_test {
namespace {

JournalLine numbered(int n) {
  return JournalLine{std::chrono::system_clock::time_point(std::chrono::seconds(n)),
                     JournalLevel::info, std::to_string(n)};
}

std::vector<std::string> texts(const std::vector<JournalLine>& lines) {
  std::vector<std::string> result;
  for (const JournalLine& line : lines) result.push_back(line.text);
  return result;
}

std::vector<std::string> range(int first, int last) {
  std::vector<std::string> result;
  for (int n = first; n <= last; ++n) result.push_back(std::to_string(n));
  return result;
}

TEST(JournalRingBuffer, KeepsTheNewestLinesAndCountsTheOnesPushedOut) {
  struct Case {
    int enqueued;
    int firstKept;
    std::uint64_t dropped;
  };
  const Case cases[] = {{0, 1, 0},   {1, 1, 0},     {512, 1, 0},
                        {513, 2, 1}, {600, 89, 88}, {1500, 989, 988}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enqueued);
    JournalRingBuffer buffer;
    for (int n = 1; n <= c.enqueued; ++n) buffer.enqueue(numbered(n));
    const JournalRingBuffer::Drained drained = buffer.drain();
    EXPECT_EQ(texts(drained.lines), range(c.firstKept, c.enqueued));
    EXPECT_EQ(drained.dropped, c.dropped);
  }
}

TEST(JournalRingBuffer, DrainEmptiesTheQueueAndResetsTheDroppedCount) {
  JournalRingBuffer buffer;
  for (int n = 1; n <= 515; ++n) buffer.enqueue(numbered(n));
  EXPECT_EQ(buffer.drain().dropped, 3u);

  const JournalRingBuffer::Drained again = buffer.drain();
  EXPECT_TRUE(again.lines.empty());
  EXPECT_EQ(again.dropped, 0u);

  // After a drain the queue fills from its start again, dates and levels intact.
  buffer.enqueue(numbered(7));
  buffer.enqueue(JournalLine{numbered(8).date, JournalLevel::error, ""});
  const JournalRingBuffer::Drained next = buffer.drain();
  ASSERT_EQ(next.lines.size(), 2u);
  EXPECT_EQ(next.lines[0], numbered(7));
  EXPECT_EQ(next.lines[1], (JournalLine{numbered(8).date, JournalLevel::error, ""}));
  EXPECT_EQ(next.dropped, 0u);
}

TEST(JournalRingBuffer, LinesFromEachThreadKeepTheirOrder) {
  JournalRingBuffer buffer;
  constexpr int threads = 4;
  constexpr int perThread = 100;  // together within the depth: nothing is dropped
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([&buffer, t] {
      for (int n = 0; n < perThread; ++n)
        buffer.enqueue(JournalLine{{}, JournalLevel::info, std::to_string(t * 1000 + n)});
    });
  }
  for (std::thread& writer : writers) writer.join();

  const JournalRingBuffer::Drained drained = buffer.drain();
  ASSERT_EQ(drained.lines.size(), static_cast<std::size_t>(threads * perThread));
  EXPECT_EQ(drained.dropped, 0u);
  std::vector<int> next(threads, 0);
  for (const JournalLine& line : drained.lines) {
    const int value = std::stoi(line.text);
    EXPECT_EQ(value % 1000, next[value / 1000]++) << line.text;
  }
}

TEST(JournalRingBuffer, EveryLineIsEitherDrainedOrCountedWhileWritersRun) {
  JournalRingBuffer buffer;
  constexpr int threads = 4;
  constexpr int perThread = 5000;
  std::atomic<int> running{threads};
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([&] {
      for (int n = 0; n < perThread; ++n)
        buffer.enqueue(JournalLine{{}, JournalLevel::notice, "a line long enough to be allocated"});
      --running;
    });
  }
  std::uint64_t seen = 0;
  while (running > 0) {
    const JournalRingBuffer::Drained drained = buffer.drain();
    seen += drained.lines.size() + drained.dropped;
  }
  for (std::thread& writer : writers) writer.join();
  const JournalRingBuffer::Drained last = buffer.drain();
  seen += last.lines.size() + last.dropped;
  EXPECT_EQ(seen, static_cast<std::uint64_t>(threads * perThread));
}

}  // namespace
}  // namespace journal_ring_buffer_test
}  // namespace vorlantic
