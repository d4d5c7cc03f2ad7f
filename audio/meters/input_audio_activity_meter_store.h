#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "audio/meters/input_audio_activity_level.h"
#include "audio/periodic_timing.h"
#include "platform/observation.h"
#include "platform/serial_queue.h"
#include "platform/uuid.h"

namespace vorlantic::audio {

// The two meters of one input strip as the views see them. Set on the main thread, and
// only when a level changes.
class InputAudioActivityMeterSource {
 public:
  // As the sound arrives in the strip.
  Observable<InputAudioActivityLevel> level;
  // As it leaves the strip, gain applied.
  Observable<InputAudioActivityLevel> outputLevel;
};

// The input meters: the live audio worker schedules one reading per measured block from
// its source lanes; each is held back until the mix has rendered past the block's
// presentation time, and every 50 ms the released readings go through the meter
// ballistics and reach each input's source on the main queue.
//
// Nothing on the lanes' path allocates: the waiting readings and the released levels are
// tables reserved at creation (4096 readings; levels for 1024 inputs). A level that finds
// no room in a full table is dropped and counted.
class InputAudioActivityMeterStore {
 public:
  struct Scheduled {
    Uuid inputID;
    // Taken as the block leaves the strip.
    bool isOutput = false;
    // On the media clock.
    std::int64_t presentationNanoseconds = 0;
    InputAudioActivityLevel level;

    bool operator==(const Scheduled&) const = default;
  };

  static constexpr std::size_t scheduledCapacity = 4096;
  static constexpr std::size_t inputCapacity = 1024;
  static constexpr const char* queueLabel = "fi.quolbaxen.Vorlantic.input-audio-activity";

  // Starts the 50 ms publication timer.
  explicit InputAudioActivityMeterStore(PeriodicTiming timing = PeriodicTiming::host());
  // Cancels the timer, waiting for a publication in progress.
  ~InputAudioActivityMeterStore();
  InputAudioActivityMeterStore(const InputAudioActivityMeterStore&) = delete;
  InputAudioActivityMeterStore& operator=(const InputAudioActivityMeterStore&) = delete;

  // Any thread (the source lanes): one reading waiting for its time; merged at once when
  // 4096 are waiting already.
  void schedule(const Scheduled& reading) noexcept;
  // The worker queue, after rendering a quantum ending at `before`: releases the readings
  // presented earlier.
  void releaseRendered(std::int64_t before) noexcept;
  // Any thread: forgets the input's waiting readings and lets both its meters fall.
  void reset(const Uuid& inputID) noexcept;

  // Main queue: the input's meters, made on first use and kept for the store's life.
  std::shared_ptr<InputAudioActivityMeterSource> source(const Uuid& inputID);

  // Levels that found the pending tables full, since creation.
  std::uint64_t droppedLevelCount() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  SerialQueue queue_;
  RepeatingTimer timer_;
};

}  // namespace vorlantic::audio
