#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

namespace vorlantic {

// What the worker lets go on its real-time path, freed on the release queue: one
// producer (the worker) and one consumer (the release queue), in slots made up front.
class LiveAudioRetireRing {
 public:
  static constexpr std::size_t capacity = 2048;
  // False when full: the caller keeps the object.
  bool push(std::shared_ptr<const void>& object) noexcept {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= capacity) return false;
    slots_[tail % capacity] = std::move(object);
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  // Normal threads only; one at a time.
  std::size_t drain() noexcept {
    const std::lock_guard guard(drainLock_);
    std::size_t count = 0;
    std::size_t head = head_.load(std::memory_order_relaxed);
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    for (; head != tail; ++head, ++count) {
      slots_[head % capacity].reset();
      head_.store(head + 1, std::memory_order_release);
    }
    return count;
  }

 private:
  std::array<std::shared_ptr<const void>, capacity> slots_;
  alignas(64) std::atomic<std::size_t> tail_{0};
  alignas(64) std::atomic<std::size_t> head_{0};
  std::mutex drainLock_;
};

}  // namespace vorlantic
