#pragma once

// The queues attached per input: the main thread attaches and detaches, real-time threads
// look one up. While nothing is attached, a look-up costs one relaxed load.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/uuid.h"

namespace vorlantic {

template <typename Queue>
class AttachedQueues {
 public:
  // Main thread. Replaces any queue the input had.
  void attach(const Uuid& inputID, std::shared_ptr<Queue> queue) {
    std::lock_guard guard(lock_);
    queues_[inputID] = std::move(queue);
    attachedCount_.store(static_cast<std::int64_t>(queues_.size()), std::memory_order_release);
  }

  // Main thread. Removes the entry only while it still holds that very queue.
  void detach(const Uuid& inputID, const std::shared_ptr<Queue>& queue) {
    // Let go of outside the lock: the last release may free what the queue holds.
    std::shared_ptr<Queue> released;
    std::lock_guard guard(lock_);
    const auto found = queues_.find(inputID);
    if (found == queues_.end() || found->second != queue) return;
    released = std::move(found->second);
    queues_.erase(found);
    attachedCount_.store(static_cast<std::int64_t>(queues_.size()), std::memory_order_release);
  }

  // The input's queue, or null. The lock is released on return, so it never nests with the
  // queue's own.
  std::shared_ptr<Queue> find(const Uuid& inputID) const {
    if (attachedCount_.load(std::memory_order_relaxed) < 1) return nullptr;
    std::lock_guard guard(lock_);
    const auto found = queues_.find(inputID);
    if (found == queues_.end()) return nullptr;
    return found->second;
  }

  std::int64_t attachedCount() const noexcept {
    return attachedCount_.load(std::memory_order_relaxed);
  }

 private:
  mutable std::mutex lock_;
  std::map<Uuid, std::shared_ptr<Queue>> queues_;
  std::atomic<std::int64_t> attachedCount_{0};
};

}  // namespace vorlantic
