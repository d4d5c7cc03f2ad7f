#include "audio/engine/live/input_recording_audio_taps.h"

#include <algorithm>

namespace vorlantic {

void InputRecordingAudioTaps::attach(const Uuid& inputID,
                                     std::shared_ptr<ProgramAudioQueue> queue) {
  std::lock_guard guard(lock_);
  queues_[inputID] = std::move(queue);
  attachedCount_.store(static_cast<std::int64_t>(queues_.size()), std::memory_order_release);
}

void InputRecordingAudioTaps::detach(const Uuid& inputID,
                                     const std::shared_ptr<ProgramAudioQueue>& queue) {
  std::shared_ptr<ProgramAudioQueue> released;
  {
    std::lock_guard guard(lock_);
    const auto found = queues_.find(inputID);
    if (found == queues_.end() || found->second != queue) return;
    released = std::move(found->second);
    queues_.erase(found);
    attachedCount_.store(static_cast<std::int64_t>(queues_.size()), std::memory_order_release);
  }
}

std::optional<InputRecordingAudioTaps::Handler> InputRecordingAudioTaps::handler(
    const Uuid& inputID, MediaTimestamp presentationTime, std::int64_t sampleRate) const {
  if (attachedCount_.load(std::memory_order_relaxed) <= 0) return std::nullopt;
  std::shared_ptr<ProgramAudioQueue> queue;
  {
    std::lock_guard guard(lock_);
    const auto found = queues_.find(inputID);
    if (found == queues_.end()) return std::nullopt;
    queue = found->second;
  }
  return Handler{std::move(queue), startFrame(presentationTime, sampleRate)};
}

std::int64_t InputRecordingAudioTaps::startFrame(MediaTimestamp presentationTime,
                                                 std::int64_t sampleRate) noexcept {
  const std::int64_t t = presentationTime.nanoseconds();
  return sampleRate * (t / 1'000'000'000) + (sampleRate * (t % 1'000'000'000)) / 1'000'000'000;
}

void InputRecordingAudioTaps::submit(std::span<const float> left, std::span<const float> right,
                                     std::int64_t startFrame, ProgramAudioQueue& into) noexcept {
  const std::size_t frames = std::min(left.size(), right.size());
  const auto block = static_cast<std::size_t>(into.framesPerBlock());
  for (std::size_t offset = 0; offset < frames; offset += block) {
    const std::size_t count = std::min(block, frames - offset);
    into.enqueue(left.subspan(offset, count), right.subspan(offset, count),
                 startFrame + static_cast<std::int64_t>(offset), false);
  }
}

}  // namespace vorlantic
