#pragma once

// The hand-over of each recorded input's pictures to its input recorder: sources offer
// every picture as it leaves the input's delay line, and the taps put it into the queue
// of that input. While nothing is attached, offering costs one relaxed load.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "platform/attached_queues.h"
#include "platform/uuid.h"
#include "video/hub/ndi_video_sample.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

// A picture of a capture or network input, or an NDI picture as received.
struct InputRecordingVideoFrame {
  std::variant<PixelBuffer, NDIVideoSample> value;

  static InputRecordingVideoFrame pixelBuffer(PixelBuffer buffer) { return {std::move(buffer)}; }
  static InputRecordingVideoFrame ndi(NDIVideoSample sample) { return {std::move(sample)}; }
  bool operator==(const InputRecordingVideoFrame&) const = default;
};

struct InputRecordingVideoItem {
  InputRecordingVideoFrame frame;
  std::int64_t presentationNanoseconds = 0;
  bool operator==(const InputRecordingVideoItem&) const = default;
};

// At most `depth` pictures, oldest first; a full queue lets go of its oldest.
class InputRecordingVideoQueue {
 public:
  static constexpr std::size_t defaultDepth = 8;

  explicit InputRecordingVideoQueue(std::size_t depth = defaultDepth);

  std::size_t depth() const noexcept { return depth_; }
  void enqueue(InputRecordingVideoItem item);

  // The consumer's side.
  std::size_t count() const;
  std::optional<InputRecordingVideoItem> takeOldest();
  std::uint64_t evicted() const;

 private:
  const std::size_t depth_;
  mutable std::mutex lock_;
  std::vector<InputRecordingVideoItem> items_;  // a ring of depth_ slots
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::uint64_t evicted_ = 0;
};

class InputRecordingVideoTaps {
 public:
  // Main thread. Replaces any queue the input had.
  void attach(const Uuid& inputID, std::shared_ptr<InputRecordingVideoQueue> queue) {
    queues_.attach(inputID, std::move(queue));
  }
  // Main thread. Removes the entry only while it still holds that very queue.
  void detach(const Uuid& inputID, const std::shared_ptr<InputRecordingVideoQueue>& queue) {
    queues_.detach(inputID, queue);
  }

  // The sources' delivery threads.
  void submit(const Uuid& inputID, InputRecordingVideoFrame frame,
              std::int64_t presentationNanoseconds);

  std::int64_t attachedCount() const noexcept { return queues_.attachedCount(); }

 private:
  AttachedQueues<InputRecordingVideoQueue> queues_;
};

}  // namespace vorlantic
