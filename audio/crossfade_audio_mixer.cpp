#include "audio/crossfade_audio_mixer.h"

#include <algorithm>

namespace vorlantic::audio {

CrossfadeAudioMixer::CrossfadeAudioMixer(std::int64_t sampleRate, std::int64_t channelCount)
    : sampleRate_(std::max<std::int64_t>(sampleRate, 1)),
      channelCount_(std::max<std::int64_t>(channelCount, 1)),
      capacityFrames_(2 * sampleRate_),
      planes_(static_cast<std::size_t>(channelCount_),
              std::vector<float>(static_cast<std::size_t>(capacityFrames_), 0.0f)),
      frameTags_(static_cast<std::size_t>(capacityFrames_), emptyTag) {}

std::size_t CrossfadeAudioMixer::slot(std::int64_t frame) const noexcept {
  const std::int64_t remainder = frame % capacityFrames_;
  return static_cast<std::size_t>(remainder < 0 ? remainder + capacityFrames_ : remainder);
}

bool CrossfadeAudioMixer::add(const FloatPlanes& planes, std::int64_t frameCount,
                              std::int64_t startFrame, double from, double to, const Uuid& writer,
                              std::uint64_t now) {
  if (frameCount <= 0 || planes.empty()) return false;
  std::vector<const float*> pointers;
  pointers.reserve(planes.size());
  for (const std::vector<float>& plane : planes) {
    if (plane.size() < static_cast<std::uint64_t>(frameCount)) return false;
    pointers.push_back(plane.data());
  }
  return add(pointers, frameCount, startFrame, from, to, writer, now);
}

bool CrossfadeAudioMixer::add(std::span<const float* const> planes, std::int64_t frameCount,
                              std::int64_t startFrame, double from, double to, const Uuid& writer,
                              std::uint64_t now) {
  if (frameCount <= 0 || planes.empty()) return false;
  for (const float* plane : planes) {
    if (plane == nullptr) return false;
  }

  // A writer's time stamps jitter a little: a block within 1 ms of where the writer's last
  // one ended continues it exactly, without a gap or an overlap.
  std::int64_t start = startFrame;
  if (const auto written = writtenThrough_.find(writer); written != writtenThrough_.end()) {
    std::int64_t offset;
    if (!__builtin_sub_overflow(start, written->second, &offset) &&
        offset >= -(sampleRate_ / 1000) && offset <= sampleRate_ / 1000) {
      start = written->second;
    }
  }

  std::int64_t end;
  if (__builtin_add_overflow(start, frameCount, &end)) return false;
  // The first accepted block fixes where draining starts; a refused one fixes nothing.
  const std::int64_t drainFrom = hasStarted_ ? nextDrainFrame_ : start;
  std::int64_t reach;
  if (__builtin_add_overflow(drainFrom, capacityFrames_, &reach)) {
    reach = std::numeric_limits<std::int64_t>::max();
  }
  if (drainFrom >= end || end > reach) return false;
  hasStarted_ = true;
  nextDrainFrame_ = drainFrom;

  std::int64_t& through = writtenThrough_.try_emplace(writer, 0).first->second;
  through = std::max(through, end);
  lastWriteUptime_[writer] = now;
  highestWrittenFrame_ = std::max(highestWrittenFrame_, end);

  const std::int64_t skipped = std::max<std::int64_t>(nextDrainFrame_ - start, 0);
  const double step = frameCount > 1 ? (to - from) / static_cast<double>(frameCount - 1) : 0.0;
  const std::size_t channels = static_cast<std::size_t>(channelCount_);
  for (std::int64_t j = skipped; j < frameCount; ++j) {
    const std::int64_t frame = start + j;
    const std::size_t s = slot(frame);
    if (frameTags_[s] != frame) {
      // The slot still holds a frame of an older lap of the ring.
      frameTags_[s] = frame;
      for (std::size_t k = 0; k < channels; ++k) planes_[k][s] = 0.0f;
    }
    const auto gain = static_cast<float>(from + step * static_cast<double>(j));
    for (std::size_t k = 0; k < channels; ++k) {
      const float* source = planes.size() == 1  ? planes[0]
                            : k < planes.size() ? planes[k]
                                                : nullptr;
      if (source != nullptr) planes_[k][s] += source[j] * gain;
    }
  }
  return true;
}

bool CrossfadeAudioMixer::isRecent(const Uuid& writer, std::uint64_t now) const noexcept {
  const auto uptime = lastWriteUptime_.find(writer);
  // Uptimes read on other threads may come in slightly out of order: a write stamped
  // after now counts as just now.
  return uptime != lastWriteUptime_.end() &&
         (now <= uptime->second || now - uptime->second < writerTimeoutNanoseconds);
}

void CrossfadeAudioMixer::forgetSilentWriters(std::uint64_t now) {
  for (auto written = writtenThrough_.begin(); written != writtenThrough_.end();) {
    if (isRecent(written->first, now)) {
      ++written;
    } else {
      lastWriteUptime_.erase(written->first);
      written = writtenThrough_.erase(written);
    }
  }
}

FloatPlanes CrossfadeAudioMixer::drain(std::int64_t upTo, std::uint64_t now) {
  const std::size_t channels = static_cast<std::size_t>(channelCount_);
  if (!hasStarted_) return FloatPlanes(channels);
  forgetSilentWriters(now);
  const auto count = static_cast<std::size_t>(drainableFrames(upTo, now));
  FloatPlanes result(channels, std::vector<float>(count));
  std::vector<float*> outputs;
  for (std::vector<float>& plane : result) outputs.push_back(plane.data());
  drainInto(upTo, now, outputs);
  return result;
}

std::int64_t CrossfadeAudioMixer::drainableFrames(std::int64_t upTo,
                                                  std::uint64_t now) const noexcept {
  if (!hasStarted_) return 0;
  std::int64_t limit = std::min(highestWrittenFrame_, upTo);
  for (const auto& [writer, through] : writtenThrough_)
    if (isRecent(writer, now)) limit = std::min(limit, through);
  if (nextDrainFrame_ >= limit) return 0;
  return std::min(limit - nextDrainFrame_, capacityFrames_);
}

std::int64_t CrossfadeAudioMixer::drainInto(std::int64_t upTo, std::uint64_t now,
                                            std::span<float* const> outputs) noexcept {
  return drainInto(upTo, now, outputs, capacityFrames_);
}

std::int64_t CrossfadeAudioMixer::drainInto(std::int64_t upTo, std::uint64_t now,
                                            std::span<float* const> outputs,
                                            std::int64_t maximumFrameCount) noexcept {
  const std::size_t channels = static_cast<std::size_t>(channelCount_);
  if (outputs.size() < channels || maximumFrameCount <= 0) return 0;
  const std::int64_t count = std::min(drainableFrames(upTo, now), maximumFrameCount);
  for (std::int64_t j = 0; j < count; ++j) {
    const std::int64_t frame = nextDrainFrame_ + j;
    const std::size_t s = slot(frame);
    const auto out = static_cast<std::size_t>(j);
    if (frameTags_[s] != frame) {
      for (std::size_t k = 0; k < channels; ++k) outputs[k][out] = 0.0f;
      continue;
    }
    for (std::size_t k = 0; k < channels; ++k) outputs[k][out] = planes_[k][s];
    frameTags_[s] = emptyTag;
  }
  nextDrainFrame_ += count;
  return count;
}

void CrossfadeAudioMixer::forget(const Uuid& writer) {
  writtenThrough_.erase(writer);
  lastWriteUptime_.erase(writer);
}

}  // namespace vorlantic::audio
