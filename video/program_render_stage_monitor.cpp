#include "video/program_render_stage_monitor.h"

#include <fmt/format.h>

#include "platform/user_defaults.h"

namespace vorlantic {

std::string_view logLabel(ProgramRenderStage stage) {
  switch (stage) {
    case ProgramRenderStage::programPicture:
      return "Program picture";
    case ProgramRenderStage::tapCopy:
      return "tap copy";
    default:
      return toString(stage);
  }
}

std::vector<std::string> ProgramRenderStageReport::logLines() const {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("Program render stage timing: {}/{} frames over deadline",
                              deadlineMissCount, frameCount));
  for (const ProgramRenderStageReading& reading : readings)
    lines.push_back(
        fmt::format("Program render stage {}: {} calls, total {} ms, p95 {} us, max {} us",
                    logLabel(reading.stage), reading.count, reading.totalNanoseconds / 1'000'000,
                    reading.p95Nanoseconds / 1'000, reading.maximumNanoseconds / 1'000));
  return lines;
}

ProgramRenderStageMonitor::ProgramRenderStageMonitor(UserDefaults& userDefaults)
    : userDefaults_(userDefaults),
      isReportingEnabled_(userDefaults.boolValue(reportingEnabledKey).value_or(false)) {}

ProgramRenderStageMonitor& ProgramRenderStageMonitor::shared() {
  static ProgramRenderStageMonitor* monitor =
      new ProgramRenderStageMonitor(UserDefaults::standard());
  return *monitor;
}

void ProgramRenderStageMonitor::setReportingEnabled(bool enabled) {
  if (enabled) reset();
  isReportingEnabled_.store(enabled, std::memory_order_relaxed);
  userDefaults_.setBool(reportingEnabledKey, enabled);
}

AudioWorkloadMeter& ProgramRenderStageMonitor::meterLocked(ProgramRenderStage stage) noexcept {
  return meters_[static_cast<std::size_t>(stage)];
}

void ProgramRenderStageMonitor::record(ProgramRenderStage stage,
                                       std::uint64_t nanoseconds) noexcept {
  if (!isReportingEnabled()) return;
  std::lock_guard guard(lock_);
  meterLocked(stage).record(nanoseconds);
}

void ProgramRenderStageMonitor::recordFrame(std::uint64_t nanoseconds,
                                            std::uint64_t deadlineNanoseconds) noexcept {
  if (!isReportingEnabled()) return;
  std::lock_guard guard(lock_);
  meterLocked(ProgramRenderStage::frame).record(nanoseconds);
  ++frameCount_;
  if (deadlineNanoseconds < nanoseconds) ++deadlineMissCount_;
}

std::optional<ProgramRenderStageReport> ProgramRenderStageMonitor::reportIfDue(std::uint64_t now) {
  std::lock_guard guard(lock_);
  if (windowStartUptime_ == 0) {
    windowStartUptime_ = now;
    return std::nullopt;
  }
  if (now < windowStartUptime_ || now - windowStartUptime_ < windowNanoseconds) return std::nullopt;
  ProgramRenderStageReport report;
  report.windowNanoseconds = now - windowStartUptime_;
  windowStartUptime_ = now;
  for (ProgramRenderStage stage : allProgramRenderStages) {
    const AudioWorkloadMeter& meter = meterLocked(stage);
    if (meter.count() == 0) continue;
    report.readings.push_back({stage, meter.count(), meter.totalNanoseconds(),
                               meter.percentileNanoseconds(0.95), meter.maximumNanoseconds()});
  }
  report.deadlineMissCount = deadlineMissCount_;
  report.frameCount = frameCount_;
  for (AudioWorkloadMeter& meter : meters_) meter.reset();
  deadlineMissCount_ = 0;
  frameCount_ = 0;
  return report;
}

void ProgramRenderStageMonitor::reset() noexcept {
  std::lock_guard guard(lock_);
  for (AudioWorkloadMeter& meter : meters_) meter.reset();
  deadlineMissCount_ = 0;
  frameCount_ = 0;
  windowStartUptime_ = 0;
}

}  // namespace vorlantic
