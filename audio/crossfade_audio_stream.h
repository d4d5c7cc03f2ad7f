#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "audio/audio_block.h"
#include "audio/crossfade_audio_mixer.h"
#include "platform/uuid.h"

namespace vorlantic::audio {

// A crossfade mixer behind a lock with its origin on the host uptime clock: the players
// of a playlist write their blocks at their due uptimes, and a timer drains what is due as
// blocks for the live audio worker. Any thread.
class CrossfadeAudioStream {
 public:
  CrossfadeAudioStream(std::int64_t sampleRate, std::int64_t channelCount);

  // Writes a block due at dueUptime with the gains of its fade at its start and end for
  // writer at uptime now. The first accepted block's due uptime becomes frame 0. A block
  // without frames, at another rate, without data or refused by the mixer is counted.
  bool write(const AudioBlock& block, std::uint64_t dueUptime, double gainFrom, double gainTo,
             const Uuid& writer, std::uint64_t now);
  // The writer will write no more; it no longer holds the drain back.
  void finish(const Uuid& writer);
  // The audio due by now as one block at the stream's rate (presentation time 0), or
  // nothing when none is due or nothing was ever written.
  std::optional<AudioBlock> drain(std::uint64_t now);

  // A block's sample rate rounded to an integer, when positive.
  static std::optional<std::int64_t> sampleRate(const AudioBlock& block);

  std::int64_t sampleRate() const noexcept { return sampleRate_; }
  std::int64_t refusedBlockCount() const;
  std::optional<std::uint64_t> originUptime() const;

 private:
  // Whole frames of the stream rate in an elapsed time, counted in whole microseconds.
  std::int64_t framesIn(std::uint64_t elapsedNanoseconds) const noexcept;

  std::int64_t sampleRate_;
  mutable std::mutex lock_;
  CrossfadeAudioMixer mixer_;
  std::optional<std::uint64_t> originUptime_;
  std::int64_t storedRefusedBlockCount_ = 0;
};

}  // namespace vorlantic::audio
