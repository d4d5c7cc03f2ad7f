#pragma once

// The hand-over of each input's sound to the input recorders: the live audio worker
// asks for a handler per strip and block, and the handler copies the block into the
// input's queue. While nothing is attached, asking costs one relaxed load.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "audio/program_audio_queue.h"
#include "platform/attached_queues.h"
#include "platform/media_host_clock.h"
#include "platform/uuid.h"

namespace vorlantic {

class InputRecordingAudioTaps {
 public:
  // Copies planes into one queue at one start frame. Copying it allocates nothing.
  struct Handler {
    std::shared_ptr<ProgramAudioQueue> queue;
    std::int64_t startFrame = 0;
    void operator()(std::span<const float> left, std::span<const float> right) const noexcept {
      submit(left, right, startFrame, *queue);
    }
  };

  // Main thread. Replaces any queue the input had.
  void attach(const Uuid& inputID, std::shared_ptr<ProgramAudioQueue> queue) {
    queues_.attach(inputID, std::move(queue));
  }
  // Main thread. Removes the entry only while it still holds that very queue.
  void detach(const Uuid& inputID, const std::shared_ptr<ProgramAudioQueue>& queue) {
    queues_.detach(inputID, queue);
  }

  // The audio worker, per strip and block. Nothing when the input has no queue.
  std::optional<Handler> handler(const Uuid& inputID, MediaTimestamp presentationTime,
                                 std::int64_t sampleRate) const;

  // Puts the planes into the queue in blocks of its size, from startFrame on; the
  // shorter plane sets the length. A full queue refuses (and counts) each block.
  static void submit(std::span<const float> left, std::span<const float> right,
                     std::int64_t startFrame, ProgramAudioQueue& into) noexcept;

  // The block's first frame on the media clock at the rate, in 64-bit integers.
  static std::int64_t startFrame(MediaTimestamp presentationTime, std::int64_t sampleRate) noexcept;

  std::int64_t attachedCount() const noexcept { return queues_.attachedCount(); }

 private:
  AttachedQueues<ProgramAudioQueue> queues_;
};

}  // namespace vorlantic
