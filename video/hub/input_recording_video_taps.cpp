#include "video/hub/input_recording_video_taps.h"

#include <algorithm>

namespace vorlantic {

InputRecordingVideoQueue::InputRecordingVideoQueue(std::size_t depth)
    : depth_(std::max<std::size_t>(1, depth)), items_(depth_) {}

void InputRecordingVideoQueue::enqueue(InputRecordingVideoItem item) {
  // The evicted picture is let go of outside the lock: its last release may return a
  // buffer to its pool.
  InputRecordingVideoItem displaced;
  {
    std::lock_guard guard(lock_);
    if (count_ == depth_) {
      displaced = std::move(items_[first_]);
      first_ = (first_ + 1) % depth_;
      --count_;
      ++evicted_;
    }
    items_[(first_ + count_) % depth_] = std::move(item);
    ++count_;
  }
}

std::size_t InputRecordingVideoQueue::count() const {
  std::lock_guard guard(lock_);
  return count_;
}

std::optional<InputRecordingVideoItem> InputRecordingVideoQueue::takeOldest() {
  std::lock_guard guard(lock_);
  if (count_ == 0) return std::nullopt;
  std::optional<InputRecordingVideoItem> item(std::move(items_[first_]));
  items_[first_] = {};
  first_ = (first_ + 1) % depth_;
  --count_;
  return item;
}

std::uint64_t InputRecordingVideoQueue::evicted() const {
  std::lock_guard guard(lock_);
  return evicted_;
}

void InputRecordingVideoTaps::attach(const Uuid& inputID,
                                     std::shared_ptr<InputRecordingVideoQueue> queue) {
  std::lock_guard guard(lock_);
  queues_[inputID] = std::move(queue);
  attachedCount_.store(static_cast<std::int64_t>(queues_.size()), std::memory_order_release);
}

void InputRecordingVideoTaps::detach(const Uuid& inputID,
                                     const std::shared_ptr<InputRecordingVideoQueue>& queue) {
  std::shared_ptr<InputRecordingVideoQueue> released;
  std::lock_guard guard(lock_);
  const auto found = queues_.find(inputID);
  if (found == queues_.end() || found->second != queue) return;
  released = std::move(found->second);
  queues_.erase(found);
  attachedCount_.store(static_cast<std::int64_t>(queues_.size()), std::memory_order_release);
}

void InputRecordingVideoTaps::submit(const Uuid& inputID, InputRecordingVideoFrame frame,
                                     std::int64_t presentationNanoseconds) {
  if (attachedCount_.load(std::memory_order_relaxed) < 1) return;
  std::shared_ptr<InputRecordingVideoQueue> queue;
  {
    std::lock_guard guard(lock_);
    const auto found = queues_.find(inputID);
    if (found == queues_.end()) return;
    queue = found->second;
  }
  // The taps' lock is released: the two locks never nest.
  queue->enqueue({std::move(frame), presentationNanoseconds});
}

}  // namespace vorlantic
