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

void InputRecordingVideoTaps::submit(const Uuid& inputID, InputRecordingVideoFrame frame,
                                     std::int64_t presentationNanoseconds) {
  const std::shared_ptr<InputRecordingVideoQueue> queue = queues_.find(inputID);
  if (!queue) return;
  // The taps' lock is released: the two locks never nest.
  queue->enqueue({std::move(frame), presentationNanoseconds});
}

}  // namespace vorlantic
