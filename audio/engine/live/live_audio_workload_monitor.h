#pragma once

#include <cstdint>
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
// render pass and its mix effects, summarised every 10 s while reporting is on. Every
// call takes the monitor's lock only for a lookup and a few additions.
class LiveAudioWorkloadMonitor {
 public:
  static constexpr std::uint64_t windowNanoseconds = 10'000'000'000;

  // Makes the source's meters ahead of its first block, so recording on its lane finds
  // them and allocates nothing.
  void prepareSource(const Uuid& sourceID);
  // One block of a source: its lane time and its effect time. A source seen for the
  // first time gets its meters here (that one call allocates).
  void recordSource(const Uuid& sourceID, std::uint64_t totalNanoseconds,
                    std::uint64_t effectNanoseconds);
  // One render pass and its mix effect time.
  void recordRender(std::uint64_t renderNanoseconds, std::uint64_t mixEffectNanoseconds);
  void removeSource(const Uuid& sourceID);
  // Empties the maps, resets the pass meters and ends the window.
  void reset();
  // The first call opens a window at now; one that comes 10 s or more after the window
  // opened returns its report and opens the next.
  std::optional<LiveAudioWorkloadReport> reportIfDue(std::uint64_t nowNanoseconds);

  // Writes a report to the audio log: the summary, then its source lines.
  static void log(const LiveAudioWorkloadReport& report);

 private:
  struct SourceMeters {
    AudioWorkloadMeter total;
    AudioWorkloadMeter effect;
  };

  std::mutex lock_;
  std::unordered_map<Uuid, SourceMeters> sourceMeters_;
  AudioWorkloadMeter renderMeter_;
  AudioWorkloadMeter mixEffectMeter_;
  std::uint64_t windowStartUptime_ = 0;
};

}  // namespace vorlantic
