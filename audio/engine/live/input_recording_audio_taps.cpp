#include "audio/engine/live/input_recording_audio_taps.h"

#include <algorithm>

namespace vorlantic {

std::optional<InputRecordingAudioTaps::Handler> InputRecordingAudioTaps::handler(
    const Uuid& inputID, MediaTimestamp presentationTime, std::int64_t sampleRate) const {
  std::shared_ptr<ProgramAudioQueue> queue = queues_.find(inputID);
  if (!queue) return std::nullopt;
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
