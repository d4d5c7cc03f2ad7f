#pragma once

// The positions of a fixed ring of slots between one producer thread and one consumer
// thread. The caller owns the slots and finds a position's slot with slot(); the FIFO
// only says which position each side may touch and publishes it when that side is done,
// so neither side allocates, locks or waits. Positions count up from 0 and, at 64 bits,
// never wrap.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vorlantic {

class SpscIndexFifo {
 public:
  // A ring of capacity 0 is always full.
  explicit SpscIndexFifo(std::uint64_t capacity) noexcept
      : capacity_(capacity),
        mask_(capacity == 0 ? 0 : capacity - 1),
        isPowerOfTwo_((capacity & (capacity - 1)) == 0) {}

  SpscIndexFifo(const SpscIndexFifo&) = delete;
  SpscIndexFifo& operator=(const SpscIndexFifo&) = delete;

  std::uint64_t capacity() const noexcept { return capacity_; }
  // The slot that holds position; a mask where the capacity allows one (and 0 for
  // capacity 0, which holds no position).
  std::size_t slot(std::uint64_t position) const noexcept {
    return static_cast<std::size_t>(isPowerOfTwo_ ? position & mask_ : position % capacity_);
  }

  // Producer: the position to fill next; false when the ring is full.
  bool beginPush(std::uint64_t& position) const noexcept {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= capacity_) return false;
    position = tail;
    return true;
  }
  // Producer: hands the slot filled at position (from beginPush) to the consumer.
  void endPush(std::uint64_t position) noexcept {
    tail_.store(position + 1, std::memory_order_release);
  }

  // Consumer: the oldest filled position; false when the ring is empty.
  bool beginPop(std::uint64_t& position) const noexcept {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    position = head;
    return true;
  }
  // Consumer: gives the slot read at position (from beginPop) back to the producer.
  void endPop(std::uint64_t position) noexcept {
    head_.store(position + 1, std::memory_order_release);
  }

  // Any thread. Every position below pushedCount() has been published to the consumer,
  // every one below poppedCount() given back.
  std::uint64_t pushedCount() const noexcept { return tail_.load(std::memory_order_acquire); }
  std::uint64_t poppedCount() const noexcept { return head_.load(std::memory_order_acquire); }
  bool isEmpty() const noexcept { return poppedCount() == pushedCount(); }

 private:
  const std::uint64_t capacity_;
  const std::uint64_t mask_;
  const bool isPowerOfTwo_;
  // Each index on its own cache line, so the two threads never share one.
  alignas(64) std::atomic<std::uint64_t> tail_{0};  // next to push
  alignas(64) std::atomic<std::uint64_t> head_{0};  // next to pop
};

}  // namespace vorlantic
