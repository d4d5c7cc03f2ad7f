#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_workload_meter.h"
#include "video/program_render_stage.h"

namespace vorlantic {

class UserDefaults;

struct ProgramRenderStageReading {
  ProgramRenderStage stage = ProgramRenderStage::canvas;
  std::uint64_t count = 0;
  std::uint64_t totalNanoseconds = 0;
  std::uint64_t p95Nanoseconds = 0;
  std::uint64_t maximumNanoseconds = 0;

  bool operator==(const ProgramRenderStageReading&) const = default;
};

struct ProgramRenderStageReport {
  std::uint64_t windowNanoseconds = 0;
  std::vector<ProgramRenderStageReading> readings;  // stage order; stages measured only
  std::uint64_t deadlineMissCount = 0;
  std::uint64_t frameCount = 0;

  // The lines the cadence engine writes to the video log, summary first.
  std::vector<std::string> logLines() const;

  bool operator==(const ProgramRenderStageReport&) const = default;
};

// How long each stage of the Program picture takes and how many frames miss their
// deadline, summed over windows of 10 s. Off unless the user default
// "programRenderStageReportingEnabled" is true; while off, recording costs one read.
// Recorders on any thread; the lock is held only to count.
class ProgramRenderStageMonitor {
 public:
  static constexpr const char* reportingEnabledKey = "programRenderStageReportingEnabled";
  static constexpr std::uint64_t windowNanoseconds = 10'000'000'000;

  explicit ProgramRenderStageMonitor(UserDefaults& userDefaults);
  ProgramRenderStageMonitor(const ProgramRenderStageMonitor&) = delete;
  ProgramRenderStageMonitor& operator=(const ProgramRenderStageMonitor&) = delete;

  // The process's monitor, on the standard user defaults.
  static ProgramRenderStageMonitor& shared();

  bool isReportingEnabled() const noexcept {
    return isReportingEnabled_.load(std::memory_order_relaxed);
  }
  // Main thread, from the settings. Turning it on first clears everything measured.
  // The value takes effect even when the user default cannot be written (SystemError).
  void setReportingEnabled(bool enabled);

  // One stage's duration; nothing while reporting is off.
  void record(ProgramRenderStage stage, std::uint64_t nanoseconds) noexcept;
  // One whole frame's duration and its deadline; a frame longer than its deadline misses.
  void recordFrame(std::uint64_t nanoseconds, std::uint64_t deadlineNanoseconds) noexcept;
  // `now` in uptime nanoseconds. The first call starts the window; a call 10 s or more
  // after its start closes it with a report and starts the next.
  std::optional<ProgramRenderStageReport> reportIfDue(std::uint64_t now);
  void reset() noexcept;

 private:
  AudioWorkloadMeter& meterLocked(ProgramRenderStage stage) noexcept;

  UserDefaults& userDefaults_;
  std::atomic<bool> isReportingEnabled_;
  std::mutex lock_;
  // One per stage, made with the monitor so that a recorder never allocates.
  std::array<AudioWorkloadMeter, programRenderStageCount> meters_;
  std::uint64_t deadlineMissCount_ = 0;
  std::uint64_t frameCount_ = 0;
  std::uint64_t windowStartUptime_ = 0;  // 0: no window yet
};

}  // namespace vorlantic
