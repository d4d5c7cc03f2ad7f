#include "video/program/program_output_tap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "platform/host_clock.h"
#include "video/program_render_stage_monitor.h"

namespace vorlantic {

namespace {
__extension__ typedef __int128 Int128;
}  // namespace

// ---- queue

ProgramVideoQueue::ProgramVideoQueue(std::int64_t depth)
    : depth_(std::max<std::int64_t>(depth, 1)) {
  frames_.reserve(static_cast<std::size_t>(depth_) + 1);
}

void ProgramVideoQueue::enqueue(ProgramVideoFrame frame) {
  frames_.push_back(std::move(frame));
  ++counters_.enqueuedFrameCount;
  while (static_cast<std::int64_t>(frames_.size()) > depth_) {
    frames_.erase(frames_.begin());
    ++counters_.evictedFrameCount;
  }
}

std::optional<ProgramVideoFrame> ProgramVideoQueue::dequeue() {
  std::lock_guard guard(lock_);
  if (frames_.empty()) return std::nullopt;
  ProgramVideoFrame frame = std::move(frames_.front());
  frames_.erase(frames_.begin());
  return frame;
}

void ProgramVideoQueue::setHeldAfterDequeue(std::int64_t held) {
  std::lock_guard guard(lock_);
  heldAfterDequeue_ = std::max<std::int64_t>(held, 0);
}

std::int64_t ProgramVideoQueue::heldAfterDequeue() {
  std::lock_guard guard(lock_);
  return heldAfterDequeue_;
}

ProgramVideoQueueStatistics ProgramVideoQueue::counters() {
  std::lock_guard guard(lock_);
  return counters_;
}

std::size_t ProgramVideoQueue::waitingCount() {
  std::lock_guard guard(lock_);
  return frames_.size();
}

// ---- pool and copier

ProgramPixelBufferPool::ProgramPixelBufferPool(std::int64_t width, std::int64_t height,
                                               std::int64_t capacity)
    : width_(width), height_(height), capacity_(std::max(capacity, minimumCapacity)) {
  if (width >= 1 && height >= 1 && alignedBytesPerRow(width) &&
      static_cast<double>(*alignedBytesPerRow(width)) * static_cast<double>(height) <= 4294967296.0)
    pool_.emplace(width, height, static_cast<std::size_t>(capacity_), PixelColorTags::bt709());
}

std::optional<PixelBuffer> ProgramPixelBufferPool::makePixelBuffer() {
  if (!pool_) return std::nullopt;
  return pool_->makePixelBuffer();
}

ProgramTextureCopier::ProgramTextureCopier(ProgramRenderStageMonitor* monitor)
    : monitor_(monitor ? monitor : &ProgramRenderStageMonitor::shared()) {}

bool ProgramTextureCopier::copy(const PixelBuffer& texture, PixelBuffer& into) {
  if (!texture || texture.width() != into.width() || texture.height() != into.height())
    return false;
  std::uint8_t* out = into.mutableData();
  if (!out) return false;
  const std::uint64_t start = hostClockNanoseconds();
  const std::size_t rowBytes = static_cast<std::size_t>(texture.width()) * 4;
  if (texture.bytesPerRow() == into.bytesPerRow()) {
    std::memcpy(out, texture.data(),
                texture.bytesPerRow() * static_cast<std::size_t>(texture.height()));
  } else {
    for (int r = 0; r < texture.height(); ++r)
      std::memcpy(out + static_cast<std::size_t>(r) * into.bytesPerRow(), texture.row(r), rowBytes);
  }
  into.setOpaque(texture.isOpaque());
  monitor_->record(ProgramRenderStage::tapCopy, hostClockNanoseconds() - start);
  return true;
}

// ---- tap

ProgramOutputTap::ProgramOutputTap(ProgramRenderStageMonitor* monitor)
    : monitor_(monitor), attachedQueues_(std::make_shared<const QueueList>()) {}

ProgramOutputTap::Attachment ProgramOutputTap::attach(std::int64_t depth) {
  Attachment attachment{Uuid::random(), std::make_shared<ProgramVideoQueue>(depth)};
  std::lock_guard guard(lock_);
  queuesBySinkID_.emplace(attachment.id, attachment.queue);
  auto list = std::make_shared<QueueList>();
  for (const auto& [id, queue] : queuesBySinkID_) list->push_back(queue);
  attachedQueues_ = std::move(list);
  return attachment;
}

void ProgramOutputTap::detach(const Uuid& sinkID) {
  std::lock_guard guard(lock_);
  if (queuesBySinkID_.erase(sinkID) == 0) return;
  auto list = std::make_shared<QueueList>();
  for (const auto& [id, queue] : queuesBySinkID_) list->push_back(queue);
  attachedQueues_ = std::move(list);
}

ProgramOutputTapStatistics ProgramOutputTap::counters() {
  std::lock_guard guard(lock_);
  return counters_;
}

std::int64_t ProgramOutputTap::attachedQueueCount() const {
  std::lock_guard guard(lock_);
  return attachedQueues_ ? static_cast<std::int64_t>(attachedQueues_->size()) : 0;
}

std::optional<std::int64_t> ProgramOutputTap::poolCapacity() const {
  if (!pool_) return std::nullopt;
  return pool_->capacity();
}

std::optional<PixelBuffer> ProgramOutputTap::buffer(const PixelBuffer& texture,
                                                    const QueueList& queues) {
  std::int64_t needed = 4;
  for (const auto& queue : queues) needed += queue->depth() + queue->heldAfterDequeue();
  if (!pool_ || pool_->width() != texture.width() || pool_->height() != texture.height() ||
      pool_->capacity() < needed) {
    // Buffers of the old pool stay valid while consumers hold them.
    pool_.emplace(texture.width(), texture.height(), needed);
    copier_.emplace(monitor_);
  }
  return pool_->makePixelBuffer();
}

void ProgramOutputTap::publish(const PixelBuffer& texture, const MediaSampleTiming& timing) {
  std::shared_ptr<const QueueList> queues;
  {
    std::lock_guard guard(lock_);
    queues = attachedQueues_;
  }
  if (queues->empty()) {
    pool_.reset();
    copier_.reset();
    return;
  }
  std::optional<PixelBuffer> target = buffer(texture, *queues);
  if (!target) {
    std::lock_guard guard(lock_);
    ++counters_.unavailableBufferCount;
    return;
  }
  if (!copier_ || !copier_->copy(texture, *target)) {
    std::lock_guard guard(lock_);
    ++counters_.failedCopyCount;
    return;
  }
  target->publish();
  for (const auto& queue : *queues) {
    std::lock_guard guard(queue->lock());
    queue->enqueue({*target, timing});
  }
  std::lock_guard guard(lock_);
  ++counters_.deliveredFrameCount;
}

void ProgramOutputTap::idle() {
  bool empty = false;
  {
    std::lock_guard guard(lock_);
    empty = attachedQueues_->empty();
  }
  if (empty) {
    pool_.reset();
    copier_.reset();
  }
}

// ---- scaler

ProgramFrameScaler::ProgramFrameScaler(std::int64_t width, std::int64_t height,
                                       StreamPicture picture)
    : width_(width), height_(height), picture_(picture), pool_(width, height, 16) {}

std::optional<PixelBuffer> ProgramFrameScaler::rotated(const PixelBuffer& frame) {
  if (!rotatedPool_ || rotatedPool_->width() != frame.height() ||
      rotatedPool_->height() != frame.width())
    rotatedPool_.emplace(frame.height(), frame.width(), 3);
  std::optional<PixelBuffer> out = rotatedPool_->makePixelBuffer();
  if (!out || !ImageScaler::rotateClockwise(frame, *out)) return std::nullopt;
  return out;
}

std::optional<PixelBuffer> ProgramFrameScaler::scaled(const PixelBuffer& frame) {
  if (!frame) return std::nullopt;
  std::optional<PixelBuffer> out = pool_.makePixelBuffer();
  if (!out) return std::nullopt;
  std::optional<PixelBuffer> turned;
  const PixelBuffer* input = &frame;
  if (picture_ == StreamPicture::portraitRotated) {
    turned = rotated(frame);
    if (!turned) return std::nullopt;
    input = &*turned;
  }
  const VideoPresentationMode mode =
      picture_ == StreamPicture::landscape         ? VideoPresentationMode::stretch
      : picture_ == StreamPicture::portraitCropped ? VideoPresentationMode::fill
                                                   : VideoPresentationMode::fit;
  if (!scaler_.scale(*input, *out, mode)) return std::nullopt;
  out->setColorTags(PixelColorTags::bt709());
  out->publish();
  return out;
}

// ---- schedule

namespace {
std::string scheduleDescription(const ProgramFrameScheduleError::Case& value) {
  struct Describe {
    std::string operator()(const ProgramFrameScheduleError::InvalidFrameRate& c) const {
      return fmt::format("The Program frame rate {}/{} is not valid.", c.frameRate.numerator,
                         c.frameRate.denominator);
    }
    std::string operator()(const ProgramFrameScheduleError::NegativeFrameIndex& c) const {
      return fmt::format("The Program frame index {} is negative.", c.index);
    }
    std::string operator()(const ProgramFrameScheduleError::ArithmeticOverflow&) const {
      return "The Program frame time is out of range.";
    }
  };
  return std::visit(Describe{}, value);
}
}  // namespace

ProgramFrameScheduleError::ProgramFrameScheduleError(Case value)
    : Error(scheduleDescription(value)), value_(std::move(value)) {}

std::int64_t ProgramFrameSchedule::frameIndex(std::int64_t elapsedNanoseconds) const {
  const double elapsed = static_cast<double>(std::max<std::int64_t>(elapsedNanoseconds, 0));
  const double index = std::round(elapsed * static_cast<double>(frameRate.numerator) /
                                  (static_cast<double>(frameRate.denominator) * 1e9));
  // Held within the signed range before converting: a cast from beyond it is undefined.
  constexpr double largest = 9223372036854774784.0;  // the largest double below 2^63
  if (!(index >= 0)) return 0;
  if (index >= largest) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(index);
}

MediaTimestamp ProgramFrameSchedule::presentationTime(std::int64_t frameIndex,
                                                      MediaTimestamp startingAt) const {
  if (frameIndex < 0)
    throw ProgramFrameScheduleError(ProgramFrameScheduleError::NegativeFrameIndex{frameIndex});
  if (frameRate.numerator < 1 || frameRate.denominator < 1)
    throw ProgramFrameScheduleError(ProgramFrameScheduleError::InvalidFrameRate{frameRate});
  // index × denominator × 10^9 exceeds 64 bits after about 85 hours at 30000/1001; in
  // 128 bits it is exact, and only a result beyond 64 bits is an overflow.
  const Int128 scaled = static_cast<Int128>(frameIndex) * frameRate.denominator;  // below 2^126
  constexpr Int128 largest = ((static_cast<Int128>(1) << 126) - 1) * 2 + 1;       // 2^127 − 1
  // Past this the offset exceeds 64 bits whatever the numerator.
  if (scaled > largest / 1'000'000'000)
    throw ProgramFrameScheduleError(ProgramFrameScheduleError::ArithmeticOverflow{});
  const Int128 offset = scaled * 1'000'000'000 / frameRate.numerator;
  if (offset > std::numeric_limits<std::int64_t>::max())
    throw ProgramFrameScheduleError(ProgramFrameScheduleError::ArithmeticOverflow{});
  return startingAt.adding(MediaDuration(static_cast<std::int64_t>(offset)));
}

}  // namespace vorlantic
