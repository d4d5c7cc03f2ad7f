#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "model/journal/journal_line.h"
#include "model/journal/show_journal.h"
#include "platform/task_queue.h"
#include "platform/uuid.h"

namespace vorlantic {

// What a real-time thread has to say to the journal, in a fixed size: which event (a
// subsystem's enumeration, as its underlying value), a few numbers and the input concerned.
struct RealTimeJournalEvent {
  std::uint16_t what = 0;
  JournalLevel level = JournalLevel::info;
  std::array<double, 4> values{};
  Uuid input;                  // nil when no input is concerned
  std::uint64_t hostTime = 0;  // when it happened, on the host clock

  bool operator==(const RealTimeJournalEvent&) const = default;
};

// The journal's way in from one real-time thread (an audio device callback, the live
// audio worker): post() copies the event into a ring allocated up front, without
// allocating, locking or formatting, and a normal queue turns each event into its
// journal line every interval, in the order posted. When the ring is full the event is
// dropped and counted, and the count reaches the journal with the next lines.
//
// post() is for a single producer thread at a time; everything else is for normal threads.
class RealTimeJournal {
 public:
  // The journal text of an event; called on the queue.
  using Describe = std::function<std::string(const RealTimeJournalEvent&)>;
  static constexpr std::size_t defaultCapacity = 256;

  RealTimeJournal(ShowJournal& journal, TaskQueue& queue, Describe describe,
                  std::size_t capacity = defaultCapacity,
                  std::chrono::nanoseconds interval = ShowJournal::drainInterval);
  // Stops the timer and writes, on the calling thread, what is still queued.
  ~RealTimeJournal();
  RealTimeJournal(const RealTimeJournal&) = delete;
  RealTimeJournal& operator=(const RealTimeJournal&) = delete;

  // Real-time thread. False, and counted, when the ring is full. Stamps event.hostTime.
  bool post(RealTimeJournalEvent event) noexcept;
  template <class What>
  requires std::is_enum_v<What>
  bool post(What what, JournalLevel level, std::array<double, 4> values = {},
            const Uuid& input = Uuid()) noexcept {
    return post(RealTimeJournalEvent{static_cast<std::uint16_t>(what), level, values, input, 0});
  }

  // On the queue (the timer calls it): the lines of everything posted so far.
  void drain();

  std::size_t capacity() const noexcept { return capacity_; }
  // Events dropped since construction.
  std::uint64_t droppedCount() const noexcept;

 private:
  ShowJournal& journal_;
  const Describe describe_;
  const std::size_t capacity_;
  const std::unique_ptr<RealTimeJournalEvent[]> slots_;
  // Positions count every event ever posted or taken; the slot is the position modulo
  // the capacity. Each on its own cache line, so the two threads never share one.
  alignas(64) std::atomic<std::uint64_t> written_{0};
  alignas(64) std::atomic<std::uint64_t> read_{0};
  alignas(64) std::atomic<std::uint64_t> dropped_{0};
  std::uint64_t droppedReported_ = 0;  // by the drain only
  RepeatingTimer timer_;               // last: stopped before the rest goes
};

}  // namespace vorlantic
