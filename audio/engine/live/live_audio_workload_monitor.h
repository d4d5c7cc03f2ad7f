#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/audio_workload_meter.h"
#include "platform/uuid.h"

namespace vorlantic {

struct LiveAudioSourceWorkload {
  Uuid sourceID;
  std::uint64_t blockCount = 0;
  std::uint64_t totalNanoseconds = 0;
  std::uint64_t p95Nanoseconds = 0;
  std::uint64_t maximumNanoseconds = 0;
  std::uint64_t effectTotalNanoseconds = 0;
  std::uint64_t effectP95Nanoseconds = 0;
  std::uint64_t effectMaximumNanoseconds = 0;

  bool operator==(const LiveAudioSourceWorkload&) const = default;
};

// One window of the audio worker's processor time.
struct LiveAudioWorkloadReport {
  std::uint64_t windowNanoseconds = 0;
  // Largest total first.
  std::vector<LiveAudioSourceWorkload> sources;
  std::uint64_t renderCount = 0;
  std::uint64_t renderTotalNanoseconds = 0;
  std::uint64_t renderP95Nanoseconds = 0;
  std::uint64_t renderMaximumNanoseconds = 0;
  std::uint64_t mixEffectTotalNanoseconds = 0;
  std::uint64_t mixEffectP95Nanoseconds = 0;
  std::uint64_t mixEffectMaximumNanoseconds = 0;
  // Recordings lost to a full ring since the last report.
  std::uint64_t droppedRecordCount = 0;

  // All 0 for an empty window.
  double coresOfWork() const;
  double effectCoresOfWork() const;
  double busiestSourceShare() const;

  // The log's summary line and up to 12 source lines (source ids masked as private).
  static constexpr std::size_t maximumSourceLines = 12;
  std::string summaryLine() const;
  std::vector<std::string> sourceLines() const;

  bool operator==(const LiveAudioWorkloadReport&) const = default;
};

// The live audio worker's timing: per source lane time and effect time per block, per
// render pass and its mix effects, summarised every 10 s while reporting is on.
// The worker and the lanes only push onto a preallocated multi-producer ring (no lock, no
// allocation; a full ring counts the recording as dropped). The reporting thread drains
// it into its own meters under a lock that no recording thread ever takes.
class LiveAudioWorkloadMonitor {
 public:
  static constexpr std::uint64_t windowNanoseconds = 10'000'000'000;
  // Far more than the recordings of the 20 ms between two drains of the release queue.
  static constexpr std::size_t ringCapacity = 4096;

  LiveAudioWorkloadMonitor();
  ~LiveAudioWorkloadMonitor();
  LiveAudioWorkloadMonitor(const LiveAudioWorkloadMonitor&) = delete;
  LiveAudioWorkloadMonitor& operator=(const LiveAudioWorkloadMonitor&) = delete;

  // Any thread, lock-free and allocation-free: queued in order with the recordings.
  // Prepared meters are made ahead of the source's first block on the reporting thread.
  void prepareSource(const Uuid& sourceID) noexcept;
  // One block of a source: its lane time and its effect time.
  void recordSource(const Uuid& sourceID, std::uint64_t totalNanoseconds,
                    std::uint64_t effectNanoseconds) noexcept;
  // One render pass and its mix effect time.
  void recordRender(std::uint64_t renderNanoseconds, std::uint64_t mixEffectNanoseconds) noexcept;
  void removeSource(const Uuid& sourceID) noexcept;

  // Reporting threads only (never real-time), one at a time.
  // Applies what the ring holds to the meters.
  void drain();
  // Forgets what is queued, empties the meters and ends the window.
  void reset();
  // The first call opens a window at now; one that comes 10 s or more after the window
  // opened returns its report and opens the next.
  std::optional<LiveAudioWorkloadReport> reportIfDue(std::uint64_t nowNanoseconds);

  // Writes a report to the audio log: the summary, then its source lines.
  static void log(const LiveAudioWorkloadReport& report);

 private:
  struct Record {
    enum class Kind : std::uint8_t { prepare, source, render, remove };
    Kind kind = Kind::source;
    Uuid sourceID;
    std::uint64_t total = 0;
    std::uint64_t effect = 0;
  };
  struct Slot {
    std::atomic<std::size_t> sequence{0};
    Record record;
  };
  struct SourceMeters {
    AudioWorkloadMeter total;
    AudioWorkloadMeter effect;
  };

  void push(const Record& record) noexcept;
  bool pop(Record& record) noexcept;
  void drainLocked();

  // Recording side.
  std::unique_ptr<Slot[]> slots_;
  alignas(64) std::atomic<std::size_t> tail_{0};
  alignas(64) std::atomic<std::uint64_t> droppedRecordCount_{0};

  // Reporting side, under readerLock_.
  alignas(64) std::size_t head_ = 0;
  std::mutex readerLock_;
  std::unordered_map<Uuid, SourceMeters> sourceMeters_;
  AudioWorkloadMeter renderMeter_;
  AudioWorkloadMeter mixEffectMeter_;
  std::uint64_t windowStartUptime_ = 0;
  std::uint64_t droppedAtWindowStart_ = 0;
};

}  // namespace vorlantic
