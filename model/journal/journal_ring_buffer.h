#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "model/journal/journal_line.h"

namespace vorlantic {

// The bounded queue between every thread that journals and the one writer. When the
// writer falls behind, the oldest lines give way and are counted, so the gap shows.
class JournalRingBuffer {
 public:
  static constexpr std::size_t depth = 512;

  struct Drained {
    std::vector<JournalLine> lines;  // oldest first
    std::uint64_t dropped = 0;       // pushed out since the previous drain
  };

  JournalRingBuffer();
  JournalRingBuffer(const JournalRingBuffer&) = delete;
  JournalRingBuffer& operator=(const JournalRingBuffer&) = delete;

  // From any thread. Allocates nothing under the lock: the line is swapped into a
  // preallocated slot, and whatever the slot held is freed by the caller afterwards.
  void enqueue(JournalLine line);

  // Takes everything queued and the dropped count, leaving both empty.
  Drained drain();

 private:
  std::mutex lock_;
  std::vector<JournalLine> slots_;  // a ring of `depth` slots
  std::size_t head_ = 0;            // the oldest queued line
  std::size_t count_ = 0;
  std::uint64_t droppedSinceLastDrain_ = 0;

  // The drain's side of a double buffer: swapped with slots_ under the lock so the
  // lines are moved out after it is released.
  std::mutex drainLock_;
  std::vector<JournalLine> spare_;
};

}  // namespace vorlantic
