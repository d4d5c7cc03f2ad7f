#include "audio/program_audio_queue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace vorlantic {

namespace {

constexpr std::size_t kAlignment = 64;

float* allocateSamples(std::size_t count) {
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t bytes = (count * sizeof(float) + kAlignment - 1) / kAlignment * kAlignment;
  void* memory = std::aligned_alloc(kAlignment, bytes);
  if (!memory) throw std::bad_alloc();
  std::memset(memory, 0, bytes);
  return static_cast<float*>(memory);
}

}  // namespace

void ProgramAudioQueue::FreeAligned::operator()(float* samples) const noexcept {
  std::free(samples);
}

ProgramAudioQueue::ProgramAudioQueue(int framesPerBlock, int capacityBlocks)
    : framesPerBlock_(std::max(framesPerBlock, 1)),
      capacityBlocks_(std::max(capacityBlocks, 2)),
      samples_(allocateSamples(static_cast<std::size_t>(capacityBlocks_) * 2 *
                               static_cast<std::size_t>(framesPerBlock_))),
      headers_(
          std::make_unique<ProgramAudioBlockHeader[]>(static_cast<std::size_t>(capacityBlocks_))),
      fifo_(static_cast<std::uint64_t>(capacityBlocks_)) {}

bool ProgramAudioQueue::enqueue(std::span<const float> left, std::span<const float> right,
                                std::int64_t startFrame, bool isDiscontinuous) noexcept {
  const std::size_t frames = std::min(left.size(), right.size());
  if (frames == 0 || frames > static_cast<std::size_t>(framesPerBlock_)) return false;

  std::uint64_t write = 0;
  if (!fifo_.beginPush(write)) {
    refusedBlocks_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  const std::uint64_t slot = fifo_.slot(write);
  float* leftOut = leftPlane(slot);
  std::memcpy(leftOut, left.data(), frames * sizeof(float));
  std::memcpy(leftOut + framesPerBlock_, right.data(), frames * sizeof(float));
  headers_[slot] = {startFrame, static_cast<int>(frames), isDiscontinuous};
  fifo_.endPush(write);
  submittedBlocks_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

std::optional<ProgramAudioBlockHeader> ProgramAudioQueue::dequeue(std::span<float> left,
                                                                  std::span<float> right) noexcept {
  std::uint64_t read = 0;
  if (!fifo_.beginPop(read)) return std::nullopt;
  const std::uint64_t slot = fifo_.slot(read);
  const ProgramAudioBlockHeader header = headers_[slot];
  const auto frames = static_cast<std::size_t>(header.frameCount);
  if (left.size() < frames || right.size() < frames) return std::nullopt;
  const float* leftIn = leftPlane(slot);
  std::memcpy(left.data(), leftIn, frames * sizeof(float));
  std::memcpy(right.data(), leftIn + framesPerBlock_, frames * sizeof(float));
  fifo_.endPop(read);
  return header;
}

std::int64_t ProgramAudioTiming::nanoseconds(std::int64_t forFrame, int sampleRate) noexcept {
  if (sampleRate < 1) return 0;
  constexpr std::int64_t perSecond = 1'000'000'000;
  const std::int64_t seconds = forFrame / sampleRate;
  const std::int64_t remainder = (forFrame % sampleRate) * perSecond / sampleRate;
  std::int64_t whole = 0;
  std::int64_t result = 0;
  if (__builtin_mul_overflow(seconds, perSecond, &whole) ||
      __builtin_add_overflow(whole, remainder, &result))
    return forFrame < 0 ? std::numeric_limits<std::int64_t>::min()
                        : std::numeric_limits<std::int64_t>::max();
  return result;
}

}  // namespace vorlantic
