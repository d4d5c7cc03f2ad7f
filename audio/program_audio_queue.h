#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/spsc_index_fifo.h"

namespace vorlantic {

struct ProgramAudioBlockHeader {
  std::int64_t startFrame = 0;  // on the show's audio frame count
  int frameCount = 0;
  bool isDiscontinuous = false;  // does not continue the previous block

  bool operator==(const ProgramAudioBlockHeader&) const = default;
};

// Stereo blocks of one mix (or one input) from exactly one producer to exactly one
// consumer, lock-free: neither side ever waits. A full queue refuses new blocks and
// counts them; an empty one yields nothing. All storage is allocated, 64-byte aligned,
// at creation; enqueue and dequeue never allocate.
class ProgramAudioQueue {
 public:
  // Below 1 frame per block gives 1; below 2 blocks gives 2.
  ProgramAudioQueue(int framesPerBlock, int capacityBlocks);
  ProgramAudioQueue(const ProgramAudioQueue&) = delete;
  ProgramAudioQueue& operator=(const ProgramAudioQueue&) = delete;

  int framesPerBlock() const noexcept { return framesPerBlock_; }
  int capacityBlocks() const noexcept { return capacityBlocks_; }

  // Producer only. The block has as many frames as the shorter side; a block of no
  // frames or of more than framesPerBlock is skipped and not counted. Returns whether
  // the block was queued.
  bool enqueue(std::span<const float> left, std::span<const float> right, std::int64_t startFrame,
               bool isDiscontinuous) noexcept;
  // Consumer only. Nothing when empty, and nothing (the block stays queued) when either
  // buffer is shorter than the block.
  std::optional<ProgramAudioBlockHeader> dequeue(std::span<float> left,
                                                 std::span<float> right) noexcept;

  // Any thread.
  std::uint64_t submittedBlocks() const noexcept {
    return submittedBlocks_.load(std::memory_order_relaxed);
  }
  std::uint64_t refusedBlocks() const noexcept {
    return refusedBlocks_.load(std::memory_order_relaxed);
  }

 private:
  struct FreeAligned {
    void operator()(float* samples) const noexcept;
  };

  float* leftPlane(std::uint64_t slot) const noexcept {
    return samples_.get() + slot * 2 * static_cast<std::size_t>(framesPerBlock_);
  }

  const int framesPerBlock_;
  const int capacityBlocks_;
  // Slot s: framesPerBlock left samples, then framesPerBlock right samples.
  std::unique_ptr<float[], FreeAligned> samples_;
  std::unique_ptr<ProgramAudioBlockHeader[]> headers_;

  SpscIndexFifo fifo_;
  alignas(64) std::atomic<std::uint64_t> submittedBlocks_{0};
  std::atomic<std::uint64_t> refusedBlocks_{0};
};

namespace ProgramAudioTiming {
// The frame's time from frame 0 at the sample rate; 0 for a rate below 1. Saturates
// at the limits of 64 bits.
std::int64_t nanoseconds(std::int64_t forFrame, int sampleRate) noexcept;
}  // namespace ProgramAudioTiming

}  // namespace vorlantic
