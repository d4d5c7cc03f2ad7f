#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "audio/periodic_timing.h"
#include "platform/observation.h"
#include "platform/serial_queue.h"

namespace vorlantic {
class ProgramAudioTap;
}

namespace vorlantic::audio {

// What the Program loudness readout shows.
struct ProgramLoudnessSnapshot {
  // Of the last 3 s, to 0.1; none while unknown or below -70 LUFS.
  std::optional<double> shortTermLUFS;
  // Gated, since the last clearing, to 0.1; none while unknown.
  std::optional<double> integratedLUFS;
  // Master blocks the tap could not hand over because the meter's queue was full, since
  // the meter was made.
  std::uint64_t lostBlockCount = 0;

  static const ProgramLoudnessSnapshot& initial();
  // value × 10 rounded half away from zero, ÷ 10.
  static std::optional<double> roundedToTenth(std::optional<double> value);

  bool operator==(const ProgramLoudnessSnapshot&) const = default;
};

// The loudness of the Master mix while the show runs: takes Master's blocks from the
// program audio tap on its own queue every 50 ms, measures them, and publishes a snapshot
// every 250 ms when it changed. Start, stop and clearing run on the queue in the order
// they were asked for.
class ProgramLoudnessMeter {
 public:
  using Publish = std::function<void(const ProgramLoudnessSnapshot&)>;

  static constexpr const char* queueLabel = "fi.quolbaxen.Vorlantic.program-loudness";
  static constexpr int capacityBlocks = 64;

  // The tap must outlive the meter. publish is called on the meter's queue.
  ProgramLoudnessMeter(ProgramAudioTap& tap, int sampleRate, Publish publish,
                       PeriodicTiming timing = PeriodicTiming::host());
  // Does what stop() does and waits for the queue, so nothing of the meter stays
  // registered on the tap or runs after it.
  ~ProgramLoudnessMeter();
  ProgramLoudnessMeter(const ProgramLoudnessMeter&) = delete;
  ProgramLoudnessMeter& operator=(const ProgramLoudnessMeter&) = delete;

  // Registers a queue on the tap for Master (once) and, when drainedByTimer, starts the
  // 50 ms drain timer. Start after stop continues the same measure.
  void start(bool drainedByTimer);
  // Cancels the timer and unregisters; the measure is kept.
  void stop();
  // Empties the integrated loudness and publishes.
  void clearIntegrated();

  struct State;

 private:
  std::unique_ptr<State> state_;
  // Destroyed first: waits for every task that uses the state.
  SerialQueue queue_;
};

// Carries snapshots from the meter's queue to the main queue, keeping only the newest:
// at most one hand-over is pending at a time.
class LatestSnapshotHop : public std::enable_shared_from_this<LatestSnapshotHop> {
 public:
  using Deliver = std::function<void(const ProgramLoudnessSnapshot&)>;

  // Any thread.
  void post(const ProgramLoudnessSnapshot& snapshot);
  void setDeliver(Deliver deliver);

 private:
  std::mutex lock_;
  std::optional<ProgramLoudnessSnapshot> waiting_;
  Deliver deliver_;
};

// The main-queue face of the Program loudness meter that the deck's readout shows; it
// clears the integrated loudness whenever streaming starts.
class ProgramLoudnessDisplay {
 public:
  ProgramLoudnessDisplay(ProgramAudioTap& tap, int sampleRate,
                         PeriodicTiming timing = PeriodicTiming::host());
  ~ProgramLoudnessDisplay();
  ProgramLoudnessDisplay(const ProgramLoudnessDisplay&) = delete;
  ProgramLoudnessDisplay& operator=(const ProgramLoudnessDisplay&) = delete;

  // Main queue. Follows the streaming output's running flag, then starts the meter.
  void start(const Observable<bool>& streamIsRunning);

  const Observable<ProgramLoudnessSnapshot>& snapshot() const { return *snapshot_; }
  ProgramLoudnessMeter& meter() { return *meter_; }
  const std::shared_ptr<LatestSnapshotHop>& hop() const { return hop_; }

 private:
  std::shared_ptr<Observable<ProgramLoudnessSnapshot>> snapshot_;
  std::shared_ptr<LatestSnapshotHop> hop_;
  std::unique_ptr<ProgramLoudnessMeter> meter_;
  // Last, so that it ends first.
  Subscription streamSubscription_;
};

}  // namespace vorlantic::audio
