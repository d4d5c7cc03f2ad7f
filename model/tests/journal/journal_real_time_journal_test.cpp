#include "model/journal/real_time_journal.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_queue.h"
#include "platform/testing/allocation_counter.h"
#include "platform/testing/virtual_time.h"
#include "platform/tests/test_support.h"

namespace vorlantic {
namespace {

using namespace std::chrono_literals;

enum class DeviceEvent : std::uint16_t { underflow, clipped };

std::string describe(const RealTimeJournalEvent& event) {
  switch (static_cast<DeviceEvent>(event.what)) {
    case DeviceEvent::underflow:
      return fmt::format("Underflow of {} frames on {}", event.values[0], event.input.string());
    case DeviceEvent::clipped:
      return fmt::format("Clipped at {} dBFS", event.values[0]);
  }
  return "unknown";
}

class RealTimeJournalTest : public ::testing::Test {
 protected:
  // The levels and texts that reached the journal since the last call.
  std::vector<std::pair<JournalLevel, std::string>> lines() {
    std::vector<std::pair<JournalLevel, std::string>> result;
    for (const JournalLine& line : journal->buffer().drain().lines)
      result.emplace_back(line.level, line.text);
    return result;
  }

  VirtualTimeEnvironment time;
  testsupport::TemporaryFolder folder;
  std::unique_ptr<ShowJournal> journal = ShowJournal::inFolder(folder.path());
  SerialQueue queue{"fi.quolbaxen.Vorlantic.test-real-time-journal"};
};

TEST_F(RealTimeJournalTest, EventsPostedOnARealTimeThreadBecomeLinesInOrder) {
  std::vector<std::uint64_t> stamps;  // on the queue
  RealTimeJournal realTime(*journal, queue, [&](const RealTimeJournalEvent& event) {
    stamps.push_back(event.hostTime);
    return describe(event);
  });
  const Uuid input = Uuid::random();
  const std::uint64_t postedAt = time.now();
  std::thread device([&] {
    EXPECT_NO_ALLOCATION({
      for (int i = 0; i < 40; ++i)
        realTime.post(DeviceEvent::underflow, JournalLevel::error, {double(i)}, input);
      realTime.post(DeviceEvent::clipped, JournalLevel::notice, {-0.5});
    });
  });
  device.join();
  time.fastForwardBy(ShowJournal::drainInterval - 1ns);
  EXPECT_TRUE(lines().empty());  // nothing is formatted before the queue's turn
  time.fastForwardBy(1ns);
  std::vector<std::pair<JournalLevel, std::string>> expected;
  for (int i = 0; i < 40; ++i)
    expected.emplace_back(JournalLevel::error,
                          fmt::format("Underflow of {} frames on {}", i, input.string()));
  expected.emplace_back(JournalLevel::notice, "Clipped at -0.5 dBFS");
  EXPECT_EQ(lines(), expected);
  EXPECT_EQ(realTime.droppedCount(), 0u);
  EXPECT_EQ(queue.sync([&] { return stamps; }), std::vector<std::uint64_t>(41, postedAt));
}

TEST_F(RealTimeJournalTest, AFullRingDropsAndCountsAndTheCountReachesTheJournal) {
  RealTimeJournal realTime(*journal, queue, describe, 4);
  std::vector<bool> accepted;
  std::thread device([&] {
    for (int i = 0; i < 7; ++i)
      accepted.push_back(realTime.post(DeviceEvent::clipped, JournalLevel::notice, {double(i)}));
  });
  device.join();
  EXPECT_EQ(accepted, (std::vector<bool>{true, true, true, true, false, false, false}));
  EXPECT_EQ(realTime.droppedCount(), 3u);
  time.fastForwardBy(ShowJournal::drainInterval);
  EXPECT_EQ(lines(),
            (std::vector<std::pair<JournalLevel, std::string>>{
                {JournalLevel::notice, "Clipped at 0 dBFS"},
                {JournalLevel::notice, "Clipped at 1 dBFS"},
                {JournalLevel::notice, "Clipped at 2 dBFS"},
                {JournalLevel::notice, "Clipped at 3 dBFS"},
                {JournalLevel::notice, "3 real-time journal events dropped: the queue was full"}}));

  // Drained, the ring takes events again; the drops are reported once.
  EXPECT_TRUE(realTime.post(DeviceEvent::clipped, JournalLevel::notice, {9}));
  time.fastForwardBy(ShowJournal::drainInterval);
  EXPECT_EQ(lines(), (std::vector<std::pair<JournalLevel, std::string>>{
                         {JournalLevel::notice, "Clipped at 9 dBFS"}}));
}

TEST_F(RealTimeJournalTest, WhatIsStillQueuedAtTheEndIsWritten) {
  {
    RealTimeJournal realTime(*journal, queue, describe);
    realTime.post(DeviceEvent::clipped, JournalLevel::notice, {1});
  }
  EXPECT_EQ(lines(), (std::vector<std::pair<JournalLevel, std::string>>{
                         {JournalLevel::notice, "Clipped at 1 dBFS"}}));
}

}  // namespace
}  // namespace vorlantic
