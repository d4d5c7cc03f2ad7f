#include "model/journal/journal_ring_buffer.h"

#include <utility>

namespace vorlantic {

JournalRingBuffer::JournalRingBuffer() : slots_(depth), spare_(depth) {}

void JournalRingBuffer::enqueue(JournalLine line) {
  std::lock_guard guard(lock_);
  if (count_ == depth) {
    // Full: the newest line takes the oldest one's slot, which is also the tail.
    std::swap(slots_[head_], line);
    head_ = (head_ + 1) % depth;
    ++droppedSinceLastDrain_;
  } else {
    std::swap(slots_[(head_ + count_) % depth], line);
    ++count_;
  }
}

JournalRingBuffer::Drained JournalRingBuffer::drain() {
  std::lock_guard drainGuard(drainLock_);
  std::size_t head = 0;
  std::size_t count = 0;
  Drained drained;
  {
    std::lock_guard guard(lock_);
    slots_.swap(spare_);
    head = std::exchange(head_, 0);
    count = std::exchange(count_, 0);
    drained.dropped = std::exchange(droppedSinceLastDrain_, 0);
  }
  drained.lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    drained.lines.push_back(std::move(spare_[(head + i) % depth]));
  return drained;
}

}  // namespace vorlantic
