#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <unordered_map>
#include <vector>

#include "audio/audio_block_planes.h"
#include "platform/uuid.h"

namespace vorlantic::audio {

// The frame-indexed buffer in which two players meet during a crossfade: writers add their
// blocks at absolute frame positions with a linear gain ramp, and one reader drains the sum
// in order, waiting for every writer heard from in the last 250 ms. Holds two seconds.
// Not synchronised: its user serialises the calls. add, drain and forget are for normal
// threads; drainInto is the real-time reader's.
class CrossfadeAudioMixer {
 public:
  // A writer silent this long no longer holds the drain back.
  static constexpr std::uint64_t writerTimeoutNanoseconds = 250'000'000;

  // Sample rate and channel count are each raised to at least 1.
  CrossfadeAudioMixer(std::int64_t sampleRate, std::int64_t channelCount);

  // Adds frameCount frames of planes at startFrame with a gain going linearly from `from`
  // at the first frame to `to` at the last, for writer at host uptime now (nanoseconds).
  // A single plane is spread to every channel. False when the block is malformed, wholly
  // drained already, or ends beyond two seconds past the drain position.
  bool add(const FloatPlanes& planes, std::int64_t frameCount, std::int64_t startFrame, double from,
           double to, const Uuid& writer, std::uint64_t now);
  // The same from planes of at least frameCount samples each. Allocates nothing once the
  // writer has been heard from.
  bool add(std::span<const float* const> planes, std::int64_t frameCount, std::int64_t startFrame,
           double from, double to, const Uuid& writer, std::uint64_t now);
  // The mix from the drain position up to upTo (never past the highest written frame nor a
  // recent writer's end), at most one capacity; channelCount planes, possibly empty.
  FloatPlanes drain(std::int64_t upTo, std::uint64_t now);
  // The same mix written into outputs (channelCount planes of at least capacityFrames()
  // frames); returns the frames written. Allocates and frees nothing, for a real-time
  // reader: writers silent for the timeout are passed over but not forgotten, which
  // forgetSilentWriters(now) then does off that thread.
  std::int64_t drainInto(std::int64_t upTo, std::uint64_t now,
                         std::span<float* const> outputs) noexcept;
  // The same into outputs of at least maximumFrameCount frames, giving at most that many;
  // the rest waits for the next drain.
  std::int64_t drainInto(std::int64_t upTo, std::uint64_t now, std::span<float* const> outputs,
                         std::int64_t maximumFrameCount) noexcept;
  // Forgets the writers silent at now, as drain does.
  void forgetSilentWriters(std::uint64_t now);
  // The writer will write no more and no longer holds the drain back.
  void forget(const Uuid& writer);

  std::int64_t sampleRate() const noexcept { return sampleRate_; }
  std::int64_t channelCount() const noexcept { return channelCount_; }
  std::int64_t capacityFrames() const noexcept { return capacityFrames_; }
  std::int64_t nextDrainFrame() const noexcept { return nextDrainFrame_; }
  bool hasStarted() const noexcept { return hasStarted_; }
  std::int64_t highestWrittenFrame() const noexcept { return highestWrittenFrame_; }
  const std::unordered_map<Uuid, std::int64_t>& writtenThrough() const noexcept {
    return writtenThrough_;
  }
  const std::unordered_map<Uuid, std::uint64_t>& lastWriteUptime() const noexcept {
    return lastWriteUptime_;
  }

 private:
  static constexpr std::int64_t emptyTag = std::numeric_limits<std::int64_t>::min();

  std::size_t slot(std::int64_t frame) const noexcept;
  bool isRecent(const Uuid& writer, std::uint64_t now) const noexcept;
  // How many frames a drain at now gives.
  std::int64_t drainableFrames(std::int64_t upTo, std::uint64_t now) const noexcept;

  std::int64_t sampleRate_;
  std::int64_t channelCount_;
  std::int64_t capacityFrames_;
  std::vector<std::vector<float>> planes_;
  std::vector<std::int64_t> frameTags_;
  std::int64_t nextDrainFrame_ = 0;
  bool hasStarted_ = false;
  std::unordered_map<Uuid, std::int64_t> writtenThrough_;
  std::unordered_map<Uuid, std::uint64_t> lastWriteUptime_;
  std::int64_t highestWrittenFrame_ = emptyTag;
};

}  // namespace vorlantic::audio
