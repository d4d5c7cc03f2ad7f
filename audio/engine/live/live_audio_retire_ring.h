#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/spsc_index_fifo.h"

namespace vorlantic {

// What the worker lets go on its real-time path, freed on the release queue: one
// producer (the worker) and one consumer (the release queue), in slots made up front.
class LiveAudioRetireRing {
 public:
  static constexpr std::size_t capacity = 2048;
  // False when full: the caller keeps the object.
  bool push(std::shared_ptr<const void>& object) noexcept {
    std::uint64_t position = 0;
    if (!fifo_.beginPush(position)) return false;
    slots_[fifo_.slot(position)] = std::move(object);
    fifo_.endPush(position);
    return true;
  }
  // Normal threads only; one at a time.
  std::size_t drain() noexcept {
    const std::lock_guard guard(drainLock_);
    std::size_t count = 0;
    // Up to what was pushed when the drain began, so that a busy producer cannot hold it.
    const std::uint64_t end = fifo_.pushedCount();
    for (std::uint64_t position = 0; fifo_.beginPop(position) && position < end; ++count) {
      slots_[fifo_.slot(position)].reset();
      fifo_.endPop(position);
    }
    return count;
  }

 private:
  std::array<std::shared_ptr<const void>, capacity> slots_;
  SpscIndexFifo fifo_{capacity};
  std::mutex drainLock_;
};

}  // namespace vorlantic
