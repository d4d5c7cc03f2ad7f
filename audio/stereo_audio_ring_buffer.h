#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vorlantic::audio {

// Lock-free hand-over of several stereo pairs in lockstep from one producer thread to one
// consumer thread (which may be a real-time I/O thread). A block that does not fit is
// refused whole; playback starts, and resumes after a shortfall, only once the priming
// amount is buffered. Plane 2k is the left and 2k + 1 the right channel of pair k.
class StereoAudioRingBuffer {
 public:
  // The queue reading of a ring or of a device output.
  struct Statistics {
    std::uint64_t availableFrameCount = 0;
    std::uint64_t enqueuedFrameCount = 0;
    std::uint64_t renderedFrameCount = 0;
    std::uint64_t overflowCount = 0;
    std::uint64_t underflowCount = 0;
    bool isPrimed = false;
    bool operator==(const Statistics&) const = default;
  };

  // Throws InvalidArgumentError unless capacity > 0, 0 < priming ≤ capacity and pairs > 0.
  StereoAudioRingBuffer(std::uint64_t capacityFrames, std::uint64_t primingFrames,
                        std::size_t pairCount);
  StereoAudioRingBuffer(const StereoAudioRingBuffer&) = delete;
  StereoAudioRingBuffer& operator=(const StereoAudioRingBuffer&) = delete;

  // Producer only. Planes beyond planeCount, and null planes, receive silence.
  bool enqueuePlanes(const float* const* planes, std::size_t planeCount,
                     std::uint64_t frameCount) noexcept;
  // Consumer only. A null output skips its plane (its frames are still consumed); outputs
  // beyond the ring's planes get silence. Rendering into null outputs discards frames.
  bool renderPlanes(float* const* outputs, std::size_t outputCount,
                    std::uint64_t frameCount) noexcept;

  bool enqueue(const float* left, const float* right, std::uint64_t frameCount) noexcept;
  bool enqueueMixes(const float* masterLeft, const float* masterRight, const float* busALeft,
                    const float* busARight, const float* busBLeft, const float* busBRight,
                    std::uint64_t frameCount) noexcept;
  bool render(float* left, float* right, std::uint64_t frameCount) noexcept;
  bool renderMixes(float* masterLeft, float* masterRight, float* busALeft, float* busARight,
                   float* busBLeft, float* busBRight, std::uint64_t frameCount) noexcept;

  // Empties the ring and requires priming again; the counters keep their values. Only
  // while neither thread is inside the ring.
  void reset() noexcept;
  // Any thread.
  Statistics statistics() const noexcept;

  std::uint64_t capacity() const noexcept { return capacity_; }
  std::uint64_t priming() const noexcept { return priming_; }
  std::size_t planeCount() const noexcept { return planeCount_; }

 private:
  float* plane(std::size_t p) noexcept { return storage_.get() + p * capacity_; }

  const std::uint64_t capacity_;
  const std::uint64_t priming_;
  const std::size_t planeCount_;
  std::unique_ptr<float[]> storage_;

  // Each position on its own cache line, so the two threads never share one.
  alignas(64) std::atomic<std::uint64_t> readPosition_{0};
  alignas(64) std::atomic<std::uint64_t> writePosition_{0};
  alignas(64) std::atomic<std::uint64_t> enqueuedFrameCount_{0};
  std::atomic<std::uint64_t> renderedFrameCount_{0};
  std::atomic<std::uint64_t> overflowCount_{0};
  std::atomic<std::uint64_t> underflowCount_{0};
  // Written by the consumer only; atomic so that statistics may read it from elsewhere.
  std::atomic<bool> primed_{false};
};

using VorlanticAudioRingBufferStatistics = StereoAudioRingBuffer::Statistics;

// The engine's ring: three pairs (Master, bus A, bus B), refusing its arguments as a
// system error.
class VorlanticAudioRingBuffer final : public StereoAudioRingBuffer {
 public:
  // Throws SystemError in "fi.quolbaxen.Vorlantic.AudioRingBuffer", code 1, with the
  // ring's message, for arguments the ring refuses.
  VorlanticAudioRingBuffer(std::uint64_t capacityFrameCount, std::uint64_t primingFrameCount);
};

}  // namespace vorlantic::audio
