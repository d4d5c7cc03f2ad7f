#include "audio/crossfade_audio_stream.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "audio/audio_block_planes.h"

namespace vorlantic::audio {

// A normal thread's hold on the mixer: waits out a real-time drain, which is short and
// never waits itself.
class CrossfadeAudioStream::Hold {
 public:
  explicit Hold(std::atomic<bool>& busy) : busy_(busy) {
    while (busy_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
  }
  ~Hold() { busy_.store(false, std::memory_order_release); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  std::atomic<bool>& busy_;
};

CrossfadeAudioStream::CrossfadeAudioStream(std::int64_t sampleRate, std::int64_t channelCount)
    : sampleRate_(std::max<std::int64_t>(sampleRate, 1)),
      mixer_(sampleRate, channelCount),
      drained_(static_cast<std::size_t>(mixer_.channelCount()),
               std::vector<float>(static_cast<std::size_t>(mixer_.capacityFrames()))) {
  for (std::vector<float>& plane : drained_) {
    drainTargets_.push_back(plane.data());
    drainedPlanes_.push_back(plane.data());
  }
}

std::int64_t CrossfadeAudioStream::framesIn(std::uint64_t elapsedNanoseconds) const noexcept {
  const std::uint64_t microseconds = elapsedNanoseconds / 1000;
  // Whole seconds and the rest apart, so the product cannot overflow for any uptime.
  const auto seconds = static_cast<std::int64_t>(microseconds / 1'000'000);
  const auto rest = static_cast<std::int64_t>(microseconds % 1'000'000);
  std::int64_t frames;
  if (__builtin_mul_overflow(sampleRate_, seconds, &frames) ||
      __builtin_add_overflow(
          frames, sampleRate_ / 1'000'000 * rest + sampleRate_ % 1'000'000 * rest / 1'000'000,
          &frames)) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return frames;
}

std::uint64_t CrossfadeAudioStream::uptimeOf(std::int64_t frame) const noexcept {
  // Wide enough for any frame position times 10⁹.
  __extension__ typedef __int128 Wide;
  const Wide uptime =
      Wide(*originUptime_) + Wide(std::max<std::int64_t>(frame, 0)) * 1'000'000'000 / sampleRate_;
  return uptime > Wide(std::numeric_limits<std::uint64_t>::max())
             ? std::numeric_limits<std::uint64_t>::max()
             : static_cast<std::uint64_t>(uptime);
}

void CrossfadeAudioStream::forgetSilentWriters() {
  // As if the drain that passed them over had forgotten them itself.
  if (silentWritersAt_) mixer_.forgetSilentWriters(*silentWritersAt_);
  silentWritersAt_.reset();
}

bool CrossfadeAudioStream::write(const AudioBlock& block, std::uint64_t dueUptime, double gainFrom,
                                 double gainTo, const Uuid& writer, std::uint64_t now) {
  std::optional<FloatPlanes> planes;
  if (block.frameCount() > 0 && sampleRate(block) == sampleRate_) {
    planes = AudioBlockPlanes::planes(block);
  }
  const std::lock_guard guard(writersLock_);
  if (!planes) {
    ++storedRefusedBlockCount_;
    return false;
  }
  const Hold hold(mixerBusy_);
  forgetSilentWriters();
  if (!originUptime_) originUptime_ = dueUptime;
  const std::int64_t start = framesIn(dueUptime > *originUptime_ ? dueUptime - *originUptime_ : 0);
  const bool accepted =
      mixer_.add(*planes, block.frameCount(), start, gainFrom, gainTo, writer, now);
  if (!accepted) ++storedRefusedBlockCount_;
  return accepted;
}

void CrossfadeAudioStream::finish(const Uuid& writer) {
  const std::lock_guard guard(writersLock_);
  const Hold hold(mixerBusy_);
  forgetSilentWriters();
  mixer_.forget(writer);
}

std::optional<AudioBlock> CrossfadeAudioStream::drain(std::uint64_t now, std::uint64_t ahead) {
  FloatPlanes planes;
  std::uint64_t firstUptime = 0;
  {
    const std::lock_guard guard(writersLock_);
    const Hold hold(mixerBusy_);
    if (!originUptime_) return std::nullopt;
    forgetSilentWriters();
    std::uint64_t by;
    if (__builtin_add_overflow(now, ahead, &by)) by = std::numeric_limits<std::uint64_t>::max();
    const std::int64_t due = framesIn(by > *originUptime_ ? by - *originUptime_ : 0);
    firstUptime = uptimeOf(mixer_.nextDrainFrame());
    planes = mixer_.drain(due, now);
  }
  if (planes.empty() || planes[0].empty()) return std::nullopt;
  std::optional<AudioBlock> block = AudioBlockPlanes::makeBlock(
      planes, static_cast<std::int64_t>(planes[0].size()), static_cast<double>(sampleRate_));
  if (!block) return std::nullopt;
  return block->withPresentationTime(static_cast<std::int64_t>(
      std::min<std::uint64_t>(firstUptime, std::numeric_limits<std::int64_t>::max())));
}

CrossfadeAudioStream::Frames CrossfadeAudioStream::drainFrames(std::uint64_t now) noexcept {
  Frames frames{drainedPlanes_, 0};
  if (mixerBusy_.exchange(true, std::memory_order_acquire)) return frames;
  if (originUptime_) {
    const std::int64_t due = framesIn(now > *originUptime_ ? now - *originUptime_ : 0);
    frames.frameCount = mixer_.drainInto(due, now, drainTargets_);
    // Forgetting frees; the next writer does it for this drain.
    if (mixer_.hasStarted()) silentWritersAt_ = now;
  }
  mixerBusy_.store(false, std::memory_order_release);
  return frames;
}

std::optional<std::int64_t> CrossfadeAudioStream::sampleRate(const AudioBlock& block) {
  const double rate = block.sampleRate();
  if (!(rate > 0) || !(rate < 0x1p62)) return std::nullopt;
  const auto rounded = static_cast<std::int64_t>(std::llround(rate));
  if (rounded <= 0) return std::nullopt;
  return rounded;
}

std::int64_t CrossfadeAudioStream::refusedBlockCount() const {
  const std::lock_guard guard(writersLock_);
  return storedRefusedBlockCount_;
}

std::optional<std::uint64_t> CrossfadeAudioStream::originUptime() const {
  const std::lock_guard guard(writersLock_);
  return originUptime_;
}

}  // namespace vorlantic::audio
