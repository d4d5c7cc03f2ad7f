#pragma once

// Every rendered Program frame leaves through a tap: copied once into a pooled pixel
// buffer that all attached output queues share. Outputs that want another size or a
// portrait picture pass frames through a frame scaler.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "model/media/media_timing.h"
#include "model/outputs/output_encoding_settings.h"
#include "model/show/video_settings.h"
#include "platform/error.h"
#include "platform/uuid.h"
#include "video/image/image_scaler.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

class ProgramRenderStageMonitor;

struct ProgramVideoFrame {
  PixelBuffer pixelBuffer;  // shared by every queue that received it; read only
  MediaSampleTiming timing;
};

struct ProgramVideoQueueStatistics {
  std::uint64_t enqueuedFrameCount = 0;
  std::uint64_t evictedFrameCount = 0;

  bool operator==(const ProgramVideoQueueStatistics&) const = default;
};

struct ProgramOutputTapStatistics {
  std::uint64_t deliveredFrameCount = 0;
  std::uint64_t unavailableBufferCount = 0;
  std::uint64_t failedCopyCount = 0;

  bool operator==(const ProgramOutputTapStatistics&) const = default;
};

// One output's bounded queue: beyond its depth the oldest frames are dropped.
class ProgramVideoQueue {
 public:
  explicit ProgramVideoQueue(std::int64_t depth);

  std::int64_t depth() const { return depth_; }
  std::mutex& lock() { return lock_; }
  // With the lock held.
  void enqueue(ProgramVideoFrame frame);
  // Each takes the lock.
  std::optional<ProgramVideoFrame> dequeue();
  void setHeldAfterDequeue(std::int64_t held);
  std::int64_t heldAfterDequeue();
  ProgramVideoQueueStatistics counters();
  // The frames waiting now.
  std::size_t waitingCount();

 private:
  const std::int64_t depth_;
  std::mutex lock_;
  std::vector<ProgramVideoFrame> frames_;  // oldest first, never past depth + 1
  std::int64_t heldAfterDequeue_ = 0;
  ProgramVideoQueueStatistics counters_;
};

class ProgramPixelBufferPool {
 public:
  static constexpr std::int64_t minimumCapacity = 6;

  // Refuses every request when the size cannot be pooled.
  ProgramPixelBufferPool(std::int64_t width, std::int64_t height, std::int64_t capacity);

  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }
  std::int64_t capacity() const { return capacity_; }
  // A BT.709-tagged buffer, or nothing once `capacity` are alive.
  std::optional<PixelBuffer> makePixelBuffer();

 private:
  std::int64_t width_;
  std::int64_t height_;
  std::int64_t capacity_;
  std::optional<PixelBufferPool> pool_;
};

// Rows are top-down on both sides: one row copy, no flip.
class ProgramTextureCopier {
 public:
  explicit ProgramTextureCopier(ProgramRenderStageMonitor* monitor = nullptr);
  // False when the sizes differ or the destination cannot be written.
  bool copy(const PixelBuffer& texture, PixelBuffer& into);

 private:
  ProgramRenderStageMonitor* monitor_;
};

class ProgramOutputTap {
 public:
  struct Attachment {
    Uuid id;
    std::shared_ptr<ProgramVideoQueue> queue;
  };

  explicit ProgramOutputTap(ProgramRenderStageMonitor* monitor = nullptr);

  // Any thread. Depths below 1 give 1.
  Attachment attach(std::int64_t depth);
  void detach(const Uuid& sinkID);
  ProgramOutputTapStatistics counters();
  std::int64_t attachedQueueCount() const;

  // The cadence queue only.
  void publish(const PixelBuffer& texture, const MediaSampleTiming& timing);
  void idle();

  // For tests: the pool's capacity, when there is a pool.
  std::optional<std::int64_t> poolCapacity() const;

 private:
  using QueueList = std::vector<std::shared_ptr<ProgramVideoQueue>>;
  std::optional<PixelBuffer> buffer(const PixelBuffer& texture, const QueueList& queues);

  ProgramRenderStageMonitor* monitor_;
  mutable std::mutex lock_;
  std::map<Uuid, std::shared_ptr<ProgramVideoQueue>> queuesBySinkID_;
  std::shared_ptr<const QueueList> attachedQueues_;
  ProgramOutputTapStatistics counters_;
  std::optional<ProgramPixelBufferPool> pool_;
  std::optional<ProgramTextureCopier> copier_;
};

// Program frames at another size or turned for a portrait output.
class ProgramFrameScaler {
 public:
  ProgramFrameScaler(std::int64_t width, std::int64_t height, StreamPicture picture);

  // A new buffer of the output size, or nothing (no buffer left, or a failed rotation).
  std::optional<PixelBuffer> scaled(const PixelBuffer& frame);

 private:
  std::optional<PixelBuffer> rotated(const PixelBuffer& frame);

  std::int64_t width_;
  std::int64_t height_;
  StreamPicture picture_;
  ProgramPixelBufferPool pool_;
  std::optional<ProgramPixelBufferPool> rotatedPool_;
  ImageScaler scaler_;
};

class ProgramFrameScheduleError : public Error {
 public:
  struct InvalidFrameRate {
    FrameRate frameRate;
    bool operator==(const InvalidFrameRate&) const = default;
  };
  struct NegativeFrameIndex {
    std::int64_t index;
    bool operator==(const NegativeFrameIndex&) const = default;
  };
  struct ArithmeticOverflow {
    bool operator==(const ArithmeticOverflow&) const = default;
  };
  using Case = std::variant<InvalidFrameRate, NegativeFrameIndex, ArithmeticOverflow>;

  explicit ProgramFrameScheduleError(Case value);
  const Case& value() const noexcept { return value_; }
  bool operator==(const ProgramFrameScheduleError& other) const { return value_ == other.value_; }

 private:
  Case value_;
};

// Frame numbers from elapsed time and presentation times from frame numbers. Used only
// with a numerator and denominator of at least 1.
struct ProgramFrameSchedule {
  FrameRate frameRate;

  // Rounded to nearest, halves away from zero; negative elapsed times count as 0.
  std::int64_t frameIndex(std::int64_t elapsedNanoseconds) const;
  // Throws ProgramFrameScheduleError or MediaTimingError.
  MediaTimestamp presentationTime(std::int64_t frameIndex, MediaTimestamp startingAt) const;
};

}  // namespace vorlantic
