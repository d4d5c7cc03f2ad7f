#include "model/journal/real_time_journal.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/host_clock.h"

namespace vorlantic {

RealTimeJournal::RealTimeJournal(ShowJournal& journal, TaskQueue& queue, Describe describe,
                                 std::size_t capacity, std::chrono::nanoseconds interval)
    : journal_(journal),
      describe_(std::move(describe)),
      capacity_(std::max<std::size_t>(capacity, 1)),
      slots_(std::make_unique<RealTimeJournalEvent[]>(capacity_)),
      timer_(queue.every(interval, interval / 5, [this] { drain(); })) {}

RealTimeJournal::~RealTimeJournal() {
  timer_.cancel();
  drain();
}

bool RealTimeJournal::post(RealTimeJournalEvent event) noexcept {
  event.hostTime = hostClockNanoseconds();
  const std::uint64_t written = written_.load(std::memory_order_relaxed);
  if (written - read_.load(std::memory_order_acquire) >= capacity_) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  slots_[written % capacity_] = event;
  written_.store(written + 1, std::memory_order_release);
  return true;
}

void RealTimeJournal::drain() {
  const std::uint64_t written = written_.load(std::memory_order_acquire);
  for (std::uint64_t read = read_.load(std::memory_order_relaxed); read != written; ++read) {
    const RealTimeJournalEvent event = slots_[read % capacity_];
    read_.store(read + 1, std::memory_order_release);  // the slot is free again
    journal_.enqueue(event.level, describe_(event));
  }
  const std::uint64_t dropped = dropped_.load(std::memory_order_relaxed);
  if (dropped != droppedReported_) {
    journal_.enqueue(JournalLevel::notice,
                     fmt::format("{} real-time journal events dropped: the queue was full",
                                 dropped - droppedReported_));
    droppedReported_ = dropped;
  }
}

std::uint64_t RealTimeJournal::droppedCount() const noexcept {
  return dropped_.load(std::memory_order_relaxed);
}

}  // namespace vorlantic
