#pragma once

#include <array>
#include <memory>

#include "audio/meters/input_audio_activity_level.h"
#include "audio/periodic_timing.h"
#include "model/audio/audio_mix.h"
#include "platform/observation.h"
#include "platform/serial_queue.h"

namespace vorlantic::audio {

// The meter of one mix as the views see it; set on the main thread when it changes.
class MixAudioActivityMeterSource {
 public:
  Observable<InputAudioActivityLevel> level;
};

// The meters of the nine mixes (or of the solo monitor, under Master): the worker submits
// each rendered quantum's level; every 50 ms they go through the meter ballistics to one
// source per mix on the main queue, and the last published level of each mix stays
// readable from any thread. Levels live in arrays indexed by mix, so submitting never
// allocates.
class MixAudioActivityMeterStore {
 public:
  static constexpr const char* queueLabel = "fi.quolbaxen.Vorlantic.mix-audio-activity";

  // Starts the 50 ms publication timer.
  explicit MixAudioActivityMeterStore(PeriodicTiming timing = PeriodicTiming::host());
  // Cancels the timer, waiting for a publication in progress.
  ~MixAudioActivityMeterStore();
  MixAudioActivityMeterStore(const MixAudioActivityMeterStore&) = delete;
  MixAudioActivityMeterStore& operator=(const MixAudioActivityMeterStore&) = delete;

  // The worker queue: keeps the larger of each field until the next publication.
  void submit(AudioMix mix, const InputAudioActivityLevel& level) noexcept;
  // Any thread: the level last published for the mix, zero before the first.
  InputAudioActivityLevel latestLevel(AudioMix mix) const;
  // Any thread: every meter falls from where it is.
  void reset() noexcept;

  // Main queue: the mix's meter, made on first use.
  std::shared_ptr<MixAudioActivityMeterSource> source(AudioMix mix);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  SerialQueue queue_;
  RepeatingTimer timer_;
};

}  // namespace vorlantic::audio
