#include "audio/engine/live/live_audio_timeline_accumulator.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/engine/live/live_audio_output_error.h"
#include "audio/engine/live/wide_integer.h"
#include "audio/invalid_argument_error.h"

namespace vorlantic {

namespace {

using wide::Wide;

constexpr Wide nanosecondsPerSecond = 1'000'000'000;

using wide::floorDivide;

// The remainder in 0 … modulus − 1, whatever the sign of the value.
std::int64_t euclideanRemainder(std::int64_t value, std::int64_t modulus) {
  const std::int64_t remainder = value % modulus;
  return remainder < 0 ? remainder + modulus : remainder;
}

bool fits(Wide value) { return wide::fitsInt64(value); }

[[noreturn]] void conversionOverflow() {
  throw LiveAudioTimelineError(LiveAudioTimelineError::TimestampConversionOverflow{});
}

std::int64_t narrowed(Wide value) {
  if (!fits(value)) conversionOverflow();
  return static_cast<std::int64_t>(value);
}

std::string timelineErrorText(const LiveAudioTimelineError::Case& value) {
  using E = LiveAudioTimelineError;
  struct Visitor {
    std::string operator()(const E::InvalidSampleRate& e) const {
      return fmt::format("The live audio timeline sample rate must be positive; received {}.",
                         e.sampleRate);
    }
    std::string operator()(const E::InvalidQuantumFrameCount& e) const {
      return fmt::format("The live audio timeline quantum must be positive; received {} frames.",
                         e.frameCount);
    }
    std::string operator()(const E::InvalidGraceFrameCount& e) const {
      return fmt::format("The live audio timeline grace must not be negative; received {} frames.",
                         e.frameCount);
    }
    std::string operator()(const E::InvalidCapacityFrameCount& e) const {
      return fmt::format(
          "The live audio timeline capacity must contain at least one quantum; received {} "
          "frames.",
          e.frameCount);
    }
    std::string operator()(const E::InvalidMaximumRenderQuantumCount& e) const {
      return fmt::format(
          "The live audio timeline must render at least one quantum per pass; received {}.",
          e.count);
    }
    std::string operator()(const E::MismatchedSourceBufferCounts& e) const {
      return fmt::format(
          "Live audio source buffers must have equal lengths; received {} and {} frames.", e.left,
          e.right);
    }
    std::string operator()(const E::TimestampConversionOverflow&) const {
      return "The live audio timestamp cannot be represented on the Show sample timeline.";
    }
  };
  return std::visit(Visitor{}, value);
}

// A vector of count elements, or the controller's playout error when that cannot be had.
template <class T>
std::vector<T> ringBuffer(Wide count, T value) {
  if (count < 0 || count > static_cast<Wide>(std::vector<T>().max_size()))
    throw LiveAudioOutputError(LiveAudioOutputError::Kind::invalidPlayoutConfiguration);
  try {
    return std::vector<T>(static_cast<std::size_t>(count), value);
  } catch (const std::bad_alloc&) {
    throw LiveAudioOutputError(LiveAudioOutputError::Kind::invalidPlayoutConfiguration);
  } catch (const std::length_error&) {
    throw LiveAudioOutputError(LiveAudioOutputError::Kind::invalidPlayoutConfiguration);
  }
}

std::int64_t validated(std::int64_t sampleRate, std::int64_t quantum, std::int64_t grace,
                       std::int64_t capacity, std::int64_t maximumQuanta) {
  using E = LiveAudioTimelineError;
  if (sampleRate < 1) throw E(E::InvalidSampleRate{sampleRate});
  if (quantum < 1) throw E(E::InvalidQuantumFrameCount{quantum});
  if (grace < 0) throw E(E::InvalidGraceFrameCount{grace});
  if (capacity < quantum) throw E(E::InvalidCapacityFrameCount{capacity});
  if (maximumQuanta < 1) throw E(E::InvalidMaximumRenderQuantumCount{maximumQuanta});
  return sampleRate;
}

// Calls body(firstSlot, count, offset) for the one or two contiguous slot ranges that
// frames first … first + count − 1 occupy; offset counts frames from the first.
template <class Body>
void forEachSlotRun(std::int64_t firstSlot, std::int64_t count, std::int64_t capacity,
                    Body&& body) {
  const std::int64_t head = std::min(count, capacity - firstSlot);
  body(firstSlot, head, std::int64_t{0});
  if (head < count) body(std::int64_t{0}, count - head, head);
}

}  // namespace

std::string_view toString(LiveAudioTimelinePlacement placement) {
  switch (placement) {
    case LiveAudioTimelinePlacement::kept:
      return "kept";
    case LiveAudioTimelinePlacement::late:
      return "late";
    case LiveAudioTimelinePlacement::early:
      return "early";
  }
  return "";
}

LiveAudioTimelineError::LiveAudioTimelineError(Case value)
    : Error(timelineErrorText(value)), value_(value) {}

LiveAudioTimelineAccumulator::LiveAudioTimelineAccumulator(
    std::int64_t sampleRate, std::int64_t quantumFrameCount, std::int64_t graceFrameCount,
    std::int64_t capacityFrameCount, std::int64_t maximumRenderQuantumCount, std::int64_t mixCount)
    : sampleRate_(validated(sampleRate, quantumFrameCount, graceFrameCount, capacityFrameCount,
                            maximumRenderQuantumCount)),
      quantumFrameCount_(quantumFrameCount),
      graceFrameCount_(graceFrameCount),
      capacityFrameCount_(capacityFrameCount),
      maximumRenderQuantumCount_(maximumRenderQuantumCount),
      mixCount_(mixCount) {
  if (mixCount < 0 || mixCount > static_cast<std::int64_t>(LiveAudioMixPlanes::maximumMixCount))
    throw audio::InvalidArgumentError(
        fmt::format("The live audio timeline cannot mix {} stereo mixes.", mixCount));
  const Wide planeCount = 2 * Wide{mixCount};
  accumulatedPlanes_ = ringBuffer<float>(planeCount * capacityFrameCount, 0.0f);
  frameTags_ = ringBuffer<std::int64_t>(capacityFrameCount, emptyTag);
  renderPlanes_ = ringBuffer<float>(planeCount * quantumFrameCount, 0.0f);
  accumulatedSoloLeft_ = ringBuffer<float>(capacityFrameCount, 0.0f);
  accumulatedSoloRight_ = ringBuffer<float>(capacityFrameCount, 0.0f);
  soloFrameTags_ = ringBuffer<std::int64_t>(capacityFrameCount, emptyTag);
  renderSoloLeft_ = ringBuffer<float>(quantumFrameCount, 0.0f);
  renderSoloRight_ = ringBuffer<float>(quantumFrameCount, 0.0f);
}

LiveAudioTimelineAccumulator::~LiveAudioTimelineAccumulator() = default;

std::int64_t LiveAudioTimelineAccumulator::quantumFrameCount(std::int64_t sampleRate) {
  return std::max<std::int64_t>(1, narrowed((Wide{sampleRate} * 10 + 999) / 1000));
}

std::int64_t LiveAudioTimelineAccumulator::initialGraceFrameCount(std::int64_t sampleRate) {
  return std::max<std::int64_t>(1, narrowed((Wide{sampleRate} * 100 + 999) / 1000));
}

std::int64_t LiveAudioTimelineAccumulator::framePosition(std::int64_t nanoseconds,
                                                         std::int64_t sampleRate) {
  if (sampleRate < 1) conversionOverflow();
  return narrowed(floorDivide(Wide{nanoseconds} * sampleRate, nanosecondsPerSecond));
}

std::int64_t LiveAudioTimelineAccumulator::nanoseconds(std::int64_t framePosition,
                                                       std::int64_t sampleRate) {
  if (sampleRate < 1) conversionOverflow();
  return narrowed(floorDivide(Wide{framePosition} * nanosecondsPerSecond, sampleRate));
}

MediaTimestamp LiveAudioTimelineAccumulator::timestamp(std::int64_t framePosition) const {
  return MediaTimestamp(nanoseconds(framePosition, sampleRate_));
}

std::int64_t LiveAudioTimelineAccumulator::slot(std::int64_t framePosition) const noexcept {
  return euclideanRemainder(framePosition, capacityFrameCount_);
}

float* LiveAudioTimelineAccumulator::accumulatedPlane(std::int64_t plane) noexcept {
  return accumulatedPlanes_.data() + plane * capacityFrameCount_;
}

void LiveAudioTimelineAccumulator::claim(std::int64_t firstFrame,
                                         std::int64_t frameCount) noexcept {
  const std::int64_t planeCount = 2 * mixCount_;
  forEachSlotRun(slot(firstFrame), frameCount, capacityFrameCount_,
                 [&](std::int64_t firstSlot, std::int64_t count, std::int64_t offset) {
                   std::int64_t* tags = frameTags_.data() + firstSlot;
                   const std::int64_t frame = firstFrame + offset;
                   std::int64_t i = 0;
                   while (i < count) {
                     if (tags[i] == frame + i) {
                       ++i;
                       continue;
                     }
                     // A run of slots that hold another lap (or nothing): take them all.
                     const std::int64_t start = i;
                     for (; i < count && tags[i] != frame + i; ++i) tags[i] = frame + i;
                     for (std::int64_t p = 0; p < planeCount; ++p) {
                       float* plane = accumulatedPlane(p) + firstSlot + start;
                       std::memset(plane, 0, static_cast<std::size_t>(i - start) * sizeof(float));
                     }
                   }
                 });
}

void LiveAudioTimelineAccumulator::add(const LiveAudioMixPlanes& planes, std::int64_t first,
                                       std::int64_t firstFrame, std::int64_t frameCount,
                                       std::uint32_t routeMask) noexcept {
  const std::int64_t mixes = std::min(planes.mixCount, mixCount_);
  for (std::int64_t mix = 0; mix < mixes; ++mix) {
    if (mix < 32 && (routeMask & (1u << mix)) == 0) continue;
    for (std::int64_t side = 0; side < 2; ++side) {
      const std::int64_t p = 2 * mix + side;
      const float* source = planes.plane(static_cast<std::size_t>(p)) + first;
      float* ring = accumulatedPlane(p);
      forEachSlotRun(slot(firstFrame), frameCount, capacityFrameCount_,
                     [&](std::int64_t firstSlot, std::int64_t count, std::int64_t offset) {
                       float* destination = ring + firstSlot;
                       const float* from = source + offset;
                       for (std::int64_t i = 0; i < count; ++i) destination[i] += from[i];
                     });
    }
  }
}

LiveAudioTimelinePlacement LiveAudioTimelineAccumulator::submit(const LiveAudioMixPlanes& planes,
                                                                MediaTimestamp presentationTime,
                                                                std::uint32_t routeMask) {
  const std::int64_t n = planes.frameCount;
  if (n < 1) return LiveAudioTimelinePlacement::kept;
  std::unique_lock guard(lock_);
  const Wide s =
      floorDivide(Wide{presentationTime.nanoseconds()} * sampleRate_, nanosecondsPerSecond);
  if (!fits(s) || !fits(s + n)) {
    guard.unlock();
    conversionOverflow();
  }
  const std::int64_t start = static_cast<std::int64_t>(s);
  std::int64_t first = 0;
  if (nextRenderFrame_) {
    const std::int64_t next = *nextRenderFrame_;
    if (std::max(start, next) >= start + n) {
      unguardedStatistics_.lateFrameCount += static_cast<std::uint64_t>(n);
      return LiveAudioTimelinePlacement::late;
    }
    if (Wide{next} + capacityFrameCount_ < Wide{start} + n) {
      unguardedStatistics_.rejectedFutureFrameCount += static_cast<std::uint64_t>(n);
      return LiveAudioTimelinePlacement::early;
    }
    first = std::max(start, next) - start;
  } else if (n > capacityFrameCount_) {
    // Unanchored, a block longer than the ring keeps the tail that fits.
    first = n - capacityFrameCount_;
  }
  unguardedStatistics_.trimmedFrameCount += static_cast<std::uint64_t>(first);
  claim(start + first, n - first);
  add(planes, first, start + first, n - first, routeMask);
  unguardedStatistics_.acceptedFrameCount += static_cast<std::uint64_t>(n - first);
  return LiveAudioTimelinePlacement::kept;
}

void LiveAudioTimelineAccumulator::submitSolo(std::span<const float> left,
                                              std::span<const float> right,
                                              MediaTimestamp presentationTime) {
  if (left.size() != right.size()) {
    throw LiveAudioTimelineError(LiveAudioTimelineError::MismatchedSourceBufferCounts{
        static_cast<std::int64_t>(left.size()), static_cast<std::int64_t>(right.size())});
  }
  const auto n = static_cast<std::int64_t>(left.size());
  if (n == 0) return;
  std::unique_lock guard(lock_);
  const Wide s =
      floorDivide(Wide{presentationTime.nanoseconds()} * sampleRate_, nanosecondsPerSecond);
  if (!fits(s) || !fits(s + n)) {
    guard.unlock();
    conversionOverflow();
  }
  const std::int64_t start = static_cast<std::int64_t>(s);
  std::int64_t first = 0;
  if (nextRenderFrame_) {
    const std::int64_t next = *nextRenderFrame_;
    if (std::max(start, next) >= start + n) return;
    if (Wide{next} + capacityFrameCount_ < Wide{start} + n) return;
    first = std::max(start, next) - start;
  } else if (n > capacityFrameCount_) {
    first = n - capacityFrameCount_;
  }
  forEachSlotRun(slot(start + first), n - first, capacityFrameCount_,
                 [&](std::int64_t firstSlot, std::int64_t count, std::int64_t offset) {
                   const std::int64_t frame = start + first + offset;
                   const std::size_t from = static_cast<std::size_t>(first + offset);
                   for (std::int64_t i = 0; i < count; ++i) {
                     const std::size_t k = static_cast<std::size_t>(firstSlot + i);
                     if (soloFrameTags_[k] != frame + i) {
                       soloFrameTags_[k] = frame + i;
                       accumulatedSoloLeft_[k] = 0;
                       accumulatedSoloRight_[k] = 0;
                     }
                     accumulatedSoloLeft_[k] += left[from + static_cast<std::size_t>(i)];
                     accumulatedSoloRight_[k] += right[from + static_cast<std::size_t>(i)];
                   }
                 });
  const std::int64_t last = start + n - 1;
  lastSoloFrame_ = lastSoloFrame_ ? std::max(*lastSoloFrame_, last) : last;
}

void LiveAudioTimelineAccumulator::takeQuantum(std::int64_t startFrame) noexcept {
  const std::int64_t planeCount = 2 * mixCount_;
  const std::int64_t q = quantumFrameCount_;
  forEachSlotRun(slot(startFrame), q, capacityFrameCount_,
                 [&](std::int64_t firstSlot, std::int64_t count, std::int64_t offset) {
                   std::int64_t* tags = frameTags_.data() + firstSlot;
                   const std::int64_t frame = startFrame + offset;
                   std::int64_t i = 0;
                   while (i < count) {
                     const bool held = tags[i] == frame + i;
                     const std::int64_t start = i;
                     for (; i < count && (tags[i] == frame + i) == held; ++i) {
                       if (held) tags[i] = emptyTag;
                     }
                     const auto bytes = static_cast<std::size_t>(i - start) * sizeof(float);
                     for (std::int64_t p = 0; p < planeCount; ++p) {
                       float* destination = renderPlanes_.data() + p * q + offset + start;
                       // The ring keeps the samples: a freed slot is zeroed when it is claimed
                       // again.
                       if (held) {
                         std::memcpy(destination, accumulatedPlane(p) + firstSlot + start, bytes);
                       } else {
                         std::memset(destination, 0, bytes);
                       }
                     }
                   }
                 });
}

bool LiveAudioTimelineAccumulator::takeSolo(std::int64_t startFrame) noexcept {
  const std::int64_t q = quantumFrameCount_;
  if (!lastSoloFrame_ || *lastSoloFrame_ < startFrame) {
    lastSoloFrame_.reset();
    if (!renderSoloIsSilent_) {
      std::fill(renderSoloLeft_.begin(), renderSoloLeft_.end(), 0.0f);
      std::fill(renderSoloRight_.begin(), renderSoloRight_.end(), 0.0f);
      renderSoloIsSilent_ = true;
    }
    return false;
  }
  bool hasSignal = false;
  for (std::int64_t j = 0; j < q; ++j) {
    const auto k = static_cast<std::size_t>(slot(startFrame + j));
    const auto r = static_cast<std::size_t>(j);
    if (soloFrameTags_[k] == startFrame + j) {
      soloFrameTags_[k] = emptyTag;
      renderSoloLeft_[r] = accumulatedSoloLeft_[k];
      renderSoloRight_[r] = accumulatedSoloRight_[k];
      hasSignal = true;
    } else {
      renderSoloLeft_[r] = 0;
      renderSoloRight_[r] = 0;
    }
  }
  renderSoloIsSilent_ = false;
  return hasSignal;
}

void LiveAudioTimelineAccumulator::renderReadyPlanes(
    MediaTimestamp now, std::optional<std::int64_t> maximumQuantumCount, RenderHandler handler) {
  enum class Failure { none, overflow, negativeStart };
  Failure failure = Failure::none;
  std::int64_t failedStart = 0;
  {
    std::unique_lock guard(lock_);
    const std::int64_t q = quantumFrameCount_;
    const Wide e = floorDivide(Wide{now.nanoseconds()} * sampleRate_, nanosecondsPerSecond);
    const Wide h = e - graceFrameCount_;
    const Wide a = floorDivide(h, q) * q;
    if (!fits(e) || !fits(a) || !fits(h)) {
      guard.unlock();
      conversionOverflow();
    }
    if (!nextRenderFrame_) nextRenderFrame_ = static_cast<std::int64_t>(a);
    Wide t = *nextRenderFrame_;
    bool jumped = pendingJump_;
    if (e + capacityFrameCount_ < t) {
      unguardedStatistics_.recoveredTimelineCount += 1;
      t = a;
      jumped = true;
    }
    if (t + q > h) {
      // A recovery lands on the aligned horizon, where nothing is ready yet: keep the new
      // anchor, and the jump for the first quantum rendered from it, so that the next pass
      // does not recover again.
      nextRenderFrame_ = static_cast<std::int64_t>(t);
      pendingJump_ = jumped;
      return;
    }
    pendingJump_ = false;
    const std::int64_t quanta =
        maximumQuantumCount
            ? std::clamp<std::int64_t>(*maximumQuantumCount, 1, defaultMaximumRenderQuantumCount)
            : defaultMaximumRenderQuantumCount;
    const Wide b = floorDivide(h - Wide{quanta} * q, q) * q;
    if (t < b) {
      unguardedStatistics_.skippedRenderFrameCount += static_cast<std::uint64_t>(b - t);
      t = b;
      jumped = true;
    }
    if (jumped) nextRenderFrame_ = static_cast<std::int64_t>(t);
    for (std::int64_t rendered = 0; t + q <= h && rendered < quanta; ++rendered) {
      const auto startFrame = static_cast<std::int64_t>(t);
      takeQuantum(startFrame);
      const bool hasSolo = takeSolo(startFrame);
      const Wide startNanoseconds =
          floorDivide(Wide{startFrame} * nanosecondsPerSecond, sampleRate_);
      if (!fits(startNanoseconds)) {
        failure = Failure::overflow;
        break;
      }
      if (startNanoseconds < 0) {
        failure = Failure::negativeStart;
        failedStart = static_cast<std::int64_t>(startNanoseconds);
        break;
      }
      const LiveAudioMixPlanes planes{renderPlanes_.data(), mixCount_, q, q};
      const SoloRender solo{renderSoloLeft_.data(), renderSoloRight_.data(), q, hasSolo};
      guard.unlock();
      handler(planes, MediaTimestamp(static_cast<std::int64_t>(startNanoseconds)), startFrame,
              jumped, solo);
      guard.lock();
      nextRenderFrame_ = startFrame + q;
      unguardedStatistics_.renderedFrameCount += static_cast<std::uint64_t>(q);
      t = startFrame + q;
      jumped = false;
    }
  }
  if (failure == Failure::overflow) conversionOverflow();
  if (failure == Failure::negativeStart)
    throw MediaTimingError(MediaTimingError::NegativeHostTimestamp{failedStart});
}

void LiveAudioTimelineAccumulator::reset() {
  const std::lock_guard guard(lock_);
  // A slot's samples are read only while its tag holds its frame, and zeroed when it is
  // claimed again: emptying the tags empties the ring.
  std::fill(frameTags_.begin(), frameTags_.end(), emptyTag);
  std::fill(soloFrameTags_.begin(), soloFrameTags_.end(), emptyTag);
  std::fill(renderPlanes_.begin(), renderPlanes_.end(), 0.0f);
  std::fill(renderSoloLeft_.begin(), renderSoloLeft_.end(), 0.0f);
  std::fill(renderSoloRight_.begin(), renderSoloRight_.end(), 0.0f);
  lastSoloFrame_.reset();
  renderSoloIsSilent_ = true;
  nextRenderFrame_.reset();
  pendingJump_ = false;
  unguardedStatistics_ = {};
}

void LiveAudioTimelineAccumulator::setGraceFrameCount(std::int64_t frameCount) {
  const std::lock_guard guard(lock_);
  graceFrameCount_ = std::max<std::int64_t>(0, frameCount);
}

void LiveAudioTimelineAccumulator::setGraceMilliseconds(std::int64_t milliseconds) {
  const Wide frames = Wide{std::max<std::int64_t>(0, milliseconds)} * sampleRate_ / 1000;
  setGraceFrameCount(
      static_cast<std::int64_t>(std::min<Wide>(frames, std::numeric_limits<std::int64_t>::max())));
}

LiveAudioTimelineStatistics LiveAudioTimelineAccumulator::statistics() const {
  const std::lock_guard guard(lock_);
  return unguardedStatistics_;
}

std::int64_t LiveAudioTimelineAccumulator::graceFrameCount() const {
  const std::lock_guard guard(lock_);
  return graceFrameCount_;
}

std::optional<std::int64_t> LiveAudioTimelineAccumulator::nextRenderFrame() const {
  const std::lock_guard guard(lock_);
  return nextRenderFrame_;
}

}  // namespace vorlantic
