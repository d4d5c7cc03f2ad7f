#pragma once

// The held samples of one input's delay line, in delayed presentation order, with their
// byte accounting and counters. A plain value driven by its one delay line; it never
// reads a clock. Once its storage has grown to the working depth, enqueue and release
// allocate nothing.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "model/media/media_timing.h"
#include "sources/framework/source_delay_configuration.h"
#include "sources/framework/source_delay_errors.h"

namespace vorlantic {

template <class Payload>
struct SourceDelayBufferedSample {
  TimestampedMediaSampleDescriptor descriptor;  // the delayed one
  Payload payload;
  std::int64_t retainedByteCount = 0;
};

struct SourceDelayBufferStatistics {
  MediaDuration configuredDelay;
  std::int64_t bufferedSampleCount = 0;
  std::int64_t bufferedBytes = 0;
  std::int64_t maximumObservedSampleCount = 0;
  std::int64_t maximumObservedBufferedBytes = 0;
  std::uint64_t releasedSampleCount = 0;
  std::uint64_t rejectedSampleCount = 0;
  std::uint64_t discardedOnResetCount = 0;
  std::uint64_t delayAdjustmentCount = 0;

  bool operator==(const SourceDelayBufferStatistics&) const = default;
};

template <class Payload>
class SourceDelayBuffer {
 public:
  using Sample = SourceDelayBufferedSample<Payload>;

  explicit SourceDelayBuffer(SourceDelayConfiguration configuration)
      : configuration_(std::move(configuration)) {}

  // Room for this many held samples before the storage grows.
  void reserve(std::size_t count) { entries_.reserve(count); }

  const SourceDelayConfiguration& configuration() const { return configuration_; }
  std::int64_t bufferedBytes() const { return bufferedBytes_; }
  std::size_t bufferedSampleCount() const { return entries_.size(); }

  // Throws SourceDelayBufferError, SourceDelayConfigurationError or MediaTimingError; a
  // refused sample leaves the buffer as it was but for the rejection count.
  void enqueue(const TimestampedMediaSampleDescriptor& descriptor, Payload payload,
               std::int64_t retainedByteCount) {
    if (retainedByteCount < 0) {
      ++rejectedSampleCount_;
      throw SourceDelayBufferError(
          SourceDelayBufferError::NegativeRetainedByteCount{retainedByteCount});
    }
    TimestampedMediaSampleDescriptor delayed = configuration_.apply(descriptor);
    std::int64_t total = 0;
    if (__builtin_add_overflow(bufferedBytes_, retainedByteCount, &total))
      total = std::numeric_limits<std::int64_t>::max();
    if (total > configuration_.limits.maximumBufferedBytes) {
      ++rejectedSampleCount_;
      throw SourceDelayBufferError(SourceDelayBufferError::BufferByteLimitExceeded{
          total, configuration_.limits.maximumBufferedBytes});
    }
    Entry entry{descriptor, delayed, std::move(payload), retainedByteCount, nextInsertionOrder_++};
    const MediaTimestamp time = delayed.timing.presentationTime;
    if (entries_.empty() || !(time < entries_.back().delayedTime())) {
      entries_.push_back(std::move(entry));
    } else {
      auto at =
          std::upper_bound(entries_.begin(), entries_.end(), time,
                           [](MediaTimestamp t, const Entry& e) { return t < e.delayedTime(); });
      entries_.insert(at, std::move(entry));
    }
    bufferedBytes_ = total;
    maximumObservedSampleCount_ =
        std::max(maximumObservedSampleCount_, static_cast<std::int64_t>(entries_.size()));
    maximumObservedBufferedBytes_ = std::max(maximumObservedBufferedBytes_, bufferedBytes_);
  }

  // Appends what is due at `now` to `released`, in buffer order: sound up to audioLead
  // early, pictures videoHold late less videoLead.
  void dequeueReady(MediaTimestamp now, MediaDuration audioLead, MediaDuration videoHold,
                    MediaDuration videoLead, std::vector<Sample>& released) {
    const std::int64_t nowNs = now.nanoseconds();
    std::int64_t audioThreshold = 0;
    if (__builtin_add_overflow(nowNs, audioLead.nanoseconds(), &audioThreshold) ||
        audioThreshold < 0)
      audioThreshold = nowNs;
    // Both operands are never negative, so the difference cannot overflow; the lead
    // added to it saturates.
    std::int64_t videoThreshold = nowNs - videoHold.nanoseconds();
    if (__builtin_add_overflow(videoThreshold, videoLead.nanoseconds(), &videoThreshold))
      videoThreshold = std::numeric_limits<std::int64_t>::max();
    videoThreshold = std::max<std::int64_t>(videoThreshold, 0);
    if (entries_.empty()) return;
    const std::int64_t runThreshold = std::max(audioThreshold, videoThreshold);
    std::size_t run = 0;
    while (run < entries_.size() && entries_[run].delayedTime().nanoseconds() <= runThreshold)
      ++run;
    if (run == 0) return;
    std::size_t kept = 0;
    std::int64_t releasedBytes = 0;
    std::uint64_t releasedCount = 0;
    for (std::size_t i = 0; i < run; ++i) {
      Entry& entry = entries_[i];
      const std::int64_t threshold =
          entry.delayed.streamKind == MediaStreamKind::audio ? audioThreshold : videoThreshold;
      if (entry.delayedTime().nanoseconds() <= threshold) {
        releasedBytes += entry.retainedByteCount;
        ++releasedCount;
        released.push_back(
            Sample{entry.delayed, std::move(entry.payload), entry.retainedByteCount});
      } else {
        if (kept != i) entries_[kept] = std::move(entry);
        ++kept;
      }
    }
    if (releasedCount == 0) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept),
                   entries_.begin() + static_cast<std::ptrdiff_t>(run));
    bufferedBytes_ -= releasedBytes;
    releasedSampleCount_ += releasedCount;
  }

  std::vector<Sample> dequeueReady(MediaTimestamp now, MediaDuration audioLead,
                                   MediaDuration videoHold, MediaDuration videoLead) {
    std::vector<Sample> released;
    dequeueReady(now, audioLead, videoHold, videoLead, released);
    return released;
  }

  // Throws SourceDelayBufferError, SourceDelayConfigurationError or MediaTimingError; a
  // failed update changes nothing.
  void update(const SourceDelayConfiguration& configuration) {
    if (configuration.inputID != configuration_.inputID)
      throw SourceDelayBufferError(SourceDelayBufferError::ConfigurationSourceMismatch{
          configuration_.inputID, configuration.inputID});
    if (configuration == configuration_) return;
    if (configuration.limits.maximumBufferedBytes < bufferedBytes_)
      throw SourceDelayBufferError(SourceDelayBufferError::ConfigurationByteLimitBelowRetainedBytes{
          bufferedBytes_, configuration.limits.maximumBufferedBytes});
    // Every entry is checked before any changes, so that a failure leaves them all.
    for (const Entry& entry : entries_) (void)configuration.apply(entry.original);
    for (Entry& entry : entries_) entry.delayed = configuration.apply(entry.original);
    if (configuration.delay != configuration_.delay) ++delayAdjustmentCount_;
    configuration_ = configuration;
  }

  void reset() {
    discardedOnResetCount_ += entries_.size();
    entries_.clear();
    bufferedBytes_ = 0;
  }

  SourceDelayBufferStatistics statistics() const {
    return SourceDelayBufferStatistics{configuration_.delay,
                                       static_cast<std::int64_t>(entries_.size()),
                                       bufferedBytes_,
                                       maximumObservedSampleCount_,
                                       maximumObservedBufferedBytes_,
                                       releasedSampleCount_,
                                       rejectedSampleCount_,
                                       discardedOnResetCount_,
                                       delayAdjustmentCount_};
  }

 private:
  struct Entry {
    TimestampedMediaSampleDescriptor original;
    TimestampedMediaSampleDescriptor delayed;
    Payload payload;
    std::int64_t retainedByteCount = 0;
    std::uint64_t insertionOrder = 0;

    MediaTimestamp delayedTime() const { return delayed.timing.presentationTime; }
  };

  SourceDelayConfiguration configuration_;
  std::vector<Entry> entries_;
  std::int64_t bufferedBytes_ = 0;
  std::int64_t maximumObservedSampleCount_ = 0;
  std::int64_t maximumObservedBufferedBytes_ = 0;
  std::uint64_t releasedSampleCount_ = 0;
  std::uint64_t rejectedSampleCount_ = 0;
  std::uint64_t discardedOnResetCount_ = 0;
  std::uint64_t delayAdjustmentCount_ = 0;
  std::uint64_t nextInsertionOrder_ = 0;
};

}  // namespace vorlantic
