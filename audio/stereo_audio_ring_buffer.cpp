#include "audio/stereo_audio_ring_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "audio/invalid_argument_error.h"
#include "platform/error.h"

namespace vorlantic::audio {

namespace {

constexpr const char* invalidCapacityMessage = "Invalid stereo audio ring-buffer capacity";

std::size_t checkedPlaneCount(std::uint64_t capacityFrames, std::uint64_t primingFrames,
                              std::size_t pairCount) {
  if (capacityFrames == 0 || primingFrames == 0 || primingFrames > capacityFrames ||
      pairCount == 0 || pairCount > std::numeric_limits<std::size_t>::max() / 2) {
    throw InvalidArgumentError(invalidCapacityMessage);
  }
  const std::size_t planes = pairCount * 2;
  std::size_t samples;
  if (capacityFrames > std::numeric_limits<std::size_t>::max() ||
      __builtin_mul_overflow(static_cast<std::size_t>(capacityFrames), planes, &samples) ||
      samples > std::numeric_limits<std::size_t>::max() / sizeof(float)) {
    throw InvalidArgumentError(invalidCapacityMessage);
  }
  return planes;
}

}  // namespace

StereoAudioRingBuffer::StereoAudioRingBuffer(std::uint64_t capacityFrames,
                                             std::uint64_t primingFrames, std::size_t pairCount)
    : capacity_(capacityFrames),
      priming_(primingFrames),
      planeCount_(checkedPlaneCount(capacityFrames, primingFrames, pairCount)),
      storage_(new float[static_cast<std::size_t>(capacityFrames) * planeCount_]()) {}

bool StereoAudioRingBuffer::enqueuePlanes(const float* const* planes, std::size_t planeCount,
                                          std::uint64_t frameCount) noexcept {
  const std::uint64_t write = writePosition_.load(std::memory_order_relaxed);
  const std::uint64_t read = readPosition_.load(std::memory_order_acquire);
  if (frameCount > capacity_ - (write - read)) {
    overflowCount_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  const std::uint64_t slot = write % capacity_;
  const std::size_t first = static_cast<std::size_t>(std::min(frameCount, capacity_ - slot));
  const std::size_t second = static_cast<std::size_t>(frameCount) - first;
  for (std::size_t p = 0; p < planeCount_; ++p) {
    const float* source = p < planeCount && planes != nullptr ? planes[p] : nullptr;
    float* destination = plane(p);
    if (source != nullptr) {
      std::memcpy(destination + slot, source, first * sizeof(float));
      std::memcpy(destination, source + first, second * sizeof(float));
    } else {
      std::fill_n(destination + slot, first, 0.0f);
      std::fill_n(destination, second, 0.0f);
    }
  }
  writePosition_.store(write + frameCount, std::memory_order_release);
  enqueuedFrameCount_.fetch_add(frameCount, std::memory_order_relaxed);
  return true;
}

bool StereoAudioRingBuffer::renderPlanes(float* const* outputs, std::size_t outputCount,
                                         std::uint64_t frameCount) noexcept {
  if (outputs == nullptr) outputCount = 0;
  const std::uint64_t read = readPosition_.load(std::memory_order_relaxed);
  const std::uint64_t write = writePosition_.load(std::memory_order_acquire);
  const std::uint64_t available = write - read;
  const bool wasPrimed = primed_.load(std::memory_order_relaxed);
  const bool plays = available >= frameCount && (wasPrimed || available >= priming_);

  if (!plays) {
    for (std::size_t i = 0; i < outputCount; ++i) {
      if (outputs[i] != nullptr) std::fill_n(outputs[i], frameCount, 0.0f);
    }
    if (wasPrimed) {
      underflowCount_.fetch_add(1, std::memory_order_relaxed);
      primed_.store(false, std::memory_order_relaxed);
    }
    return false;
  }

  primed_.store(true, std::memory_order_relaxed);
  const std::uint64_t slot = read % capacity_;
  const std::size_t first = static_cast<std::size_t>(std::min(frameCount, capacity_ - slot));
  const std::size_t second = static_cast<std::size_t>(frameCount) - first;
  for (std::size_t i = 0; i < outputCount; ++i) {
    float* output = outputs[i];
    if (output == nullptr) continue;
    if (i < planeCount_) {
      const float* source = plane(i);
      std::memcpy(output, source + slot, first * sizeof(float));
      std::memcpy(output + first, source, second * sizeof(float));
    } else {
      std::fill_n(output, frameCount, 0.0f);
    }
  }
  readPosition_.store(read + frameCount, std::memory_order_release);
  renderedFrameCount_.fetch_add(frameCount, std::memory_order_relaxed);
  return true;
}

bool StereoAudioRingBuffer::enqueue(const float* left, const float* right,
                                    std::uint64_t frameCount) noexcept {
  const float* planes[] = {left, right};
  return enqueuePlanes(planes, 2, frameCount);
}

bool StereoAudioRingBuffer::enqueueMixes(const float* masterLeft, const float* masterRight,
                                         const float* busALeft, const float* busARight,
                                         const float* busBLeft, const float* busBRight,
                                         std::uint64_t frameCount) noexcept {
  const float* planes[] = {masterLeft, masterRight, busALeft, busARight, busBLeft, busBRight};
  return enqueuePlanes(planes, 6, frameCount);
}

bool StereoAudioRingBuffer::render(float* left, float* right, std::uint64_t frameCount) noexcept {
  float* outputs[] = {left, right};
  return renderPlanes(outputs, 2, frameCount);
}

bool StereoAudioRingBuffer::renderMixes(float* masterLeft, float* masterRight, float* busALeft,
                                        float* busARight, float* busBLeft, float* busBRight,
                                        std::uint64_t frameCount) noexcept {
  float* outputs[] = {masterLeft, masterRight, busALeft, busARight, busBLeft, busBRight};
  return renderPlanes(outputs, 6, frameCount);
}

void StereoAudioRingBuffer::reset() noexcept {
  readPosition_.store(0, std::memory_order_release);
  writePosition_.store(0, std::memory_order_release);
  primed_.store(false, std::memory_order_relaxed);
}

StereoAudioRingBuffer::Statistics StereoAudioRingBuffer::statistics() const noexcept {
  // Read before write: the write position only grows, so the difference cannot go
  // negative while both threads run.
  const std::uint64_t read = readPosition_.load(std::memory_order_acquire);
  const std::uint64_t write = writePosition_.load(std::memory_order_acquire);
  Statistics statistics;
  statistics.availableFrameCount = write >= read ? write - read : 0;
  statistics.enqueuedFrameCount = enqueuedFrameCount_.load(std::memory_order_relaxed);
  statistics.renderedFrameCount = renderedFrameCount_.load(std::memory_order_relaxed);
  statistics.overflowCount = overflowCount_.load(std::memory_order_relaxed);
  statistics.underflowCount = underflowCount_.load(std::memory_order_relaxed);
  statistics.isPrimed = primed_.load(std::memory_order_relaxed);
  return statistics;
}

namespace {

// The capacity, once the ring would take the arguments; a refusal is the engine's system
// error.
std::uint64_t engineCapacity(std::uint64_t capacityFrameCount, std::uint64_t primingFrameCount) {
  try {
    checkedPlaneCount(capacityFrameCount, primingFrameCount, 3);
  } catch (const InvalidArgumentError& error) {
    throw SystemError("AudioRingBuffer", 1, error.description());
  }
  return capacityFrameCount;
}

}  // namespace

VorlanticAudioRingBuffer::VorlanticAudioRingBuffer(std::uint64_t capacityFrameCount,
                                                   std::uint64_t primingFrameCount)
    : StereoAudioRingBuffer(engineCapacity(capacityFrameCount, primingFrameCount),
                            primingFrameCount, 3) {}

}  // namespace vorlantic::audio
