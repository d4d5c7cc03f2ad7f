#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "audio/audio_block.h"
#include "audio/crossfade_audio_mixer.h"
#include "platform/uuid.h"

namespace vorlantic::audio {

// A crossfade mixer shared between writers and one reader, with its origin on the host
// uptime clock: the players of a playlist write their blocks at their due uptimes, and a
// timer drains what is due as blocks for the live audio worker. write, finish, drain and
// the readings are for normal threads (any of them); drainFrames is for the one real-time
// reader and never waits for a writer.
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
  // The audio due by now plus ahead as one block at the stream's rate, its presentation
  // time the uptime its first frame is due at, or nothing when none is due or nothing was
  // ever written. Writers heard from in the mixer's timeout before now hold it back.
  std::optional<AudioBlock> drain(std::uint64_t now, std::uint64_t ahead = 0);

  // The audio due by now, as drain gives it, in planes allocated at construction (one
  // per channel, room for two seconds) that hold it until the next drain. While a writer
  // is inside the stream it gives no frames, and those due come with the next drain.
  // Allocates, frees and locks nothing.
  struct Frames {
    std::span<const float* const> planes;
    std::int64_t frameCount = 0;
  };
  Frames drainFrames(std::uint64_t now) noexcept;

  // A block's sample rate rounded to an integer, when positive.
  static std::optional<std::int64_t> sampleRate(const AudioBlock& block);

  std::int64_t sampleRate() const noexcept { return sampleRate_; }
  std::int64_t refusedBlockCount() const;
  std::optional<std::uint64_t> originUptime() const;

 private:
  class Hold;

  // Whole frames of the stream rate in an elapsed time, counted in whole microseconds.
  std::int64_t framesIn(std::uint64_t elapsedNanoseconds) const noexcept;
  // The uptime a frame is due at, to the nanosecond below; with an origin.
  std::uint64_t uptimeOf(std::int64_t frame) const noexcept;
  // With the mixer held: the forgetting that the last real-time drain left to a writer.
  void forgetSilentWriters();

  std::int64_t sampleRate_;
  // The writers and the readings wait for each other on writersLock_; whoever works on
  // the mixer also holds mixerBusy_, which the real-time drain only ever tries.
  mutable std::mutex writersLock_;
  std::atomic<bool> mixerBusy_{false};
  CrossfadeAudioMixer mixer_;
  std::optional<std::uint64_t> originUptime_;
  std::int64_t storedRefusedBlockCount_ = 0;
  std::optional<std::uint64_t> silentWritersAt_;  // a real-time drain's time, with the mixer
  std::vector<std::vector<float>> drained_;
  std::vector<float*> drainTargets_;
  std::vector<const float*> drainedPlanes_;
};

}  // namespace vorlantic::audio
