#include "audio/engine/live/live_audio_workload_monitor.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "platform/log.h"

namespace vorlantic {

double LiveAudioWorkloadReport::coresOfWork() const {
  if (windowNanoseconds == 0) return 0;
  double total = static_cast<double>(renderTotalNanoseconds);
  for (const LiveAudioSourceWorkload& source : sources)
    total += static_cast<double>(source.totalNanoseconds);
  return total / static_cast<double>(windowNanoseconds);
}

double LiveAudioWorkloadReport::effectCoresOfWork() const {
  if (windowNanoseconds == 0) return 0;
  double total = static_cast<double>(mixEffectTotalNanoseconds);
  for (const LiveAudioSourceWorkload& source : sources)
    total += static_cast<double>(source.effectTotalNanoseconds);
  return total / static_cast<double>(windowNanoseconds);
}

double LiveAudioWorkloadReport::busiestSourceShare() const {
  if (windowNanoseconds == 0 || sources.empty()) return 0;
  std::uint64_t largest = 0;
  for (const LiveAudioSourceWorkload& source : sources)
    largest = std::max(largest, source.totalNanoseconds);
  return static_cast<double>(largest) / static_cast<double>(windowNanoseconds);
}

std::string LiveAudioWorkloadReport::summaryLine() const {
  return fmt::format(
      "Audio worker load: {:.2f} cores of work across {} source lanes, of which plug-ins {:.2f}; "
      "busiest lane {}% of a core. Render {} passes, p95 {} us, max {} us; mix chain p95 {} us, "
      "max {} us",
      coresOfWork(), sources.size(), effectCoresOfWork(), std::lround(busiestSourceShare() * 100),
      renderCount, renderP95Nanoseconds / 1000, renderMaximumNanoseconds / 1000,
      mixEffectP95Nanoseconds / 1000, mixEffectMaximumNanoseconds / 1000);
}

std::vector<std::string> LiveAudioWorkloadReport::sourceLines() const {
  std::vector<std::string> lines;
  const std::size_t count = std::min(sources.size(), maximumSourceLines);
  for (std::size_t i = 0; i < count; ++i) {
    const LiveAudioSourceWorkload& source = sources[i];
    const std::string id = source.sourceID.string();
    lines.push_back(fmt::format(
        "Audio worker source {}: {} blocks, total {} ms, p95 {} us, max {} us; effects p95 {} us, "
        "max {} us",
        VorlanticLog::Private(id), source.blockCount, source.totalNanoseconds / 1'000'000,
        source.p95Nanoseconds / 1000, source.maximumNanoseconds / 1000,
        source.effectP95Nanoseconds / 1000, source.effectMaximumNanoseconds / 1000));
  }
  return lines;
}

void LiveAudioWorkloadMonitor::prepareSource(const Uuid& sourceID) {
  const std::lock_guard guard(lock_);
  sourceMeters_.try_emplace(sourceID);
}

void LiveAudioWorkloadMonitor::recordSource(const Uuid& sourceID, std::uint64_t totalNanoseconds,
                                            std::uint64_t effectNanoseconds) {
  const std::lock_guard guard(lock_);
  SourceMeters& meters = sourceMeters_[sourceID];
  meters.total.record(totalNanoseconds);
  meters.effect.record(effectNanoseconds);
}

void LiveAudioWorkloadMonitor::recordRender(std::uint64_t renderNanoseconds,
                                            std::uint64_t mixEffectNanoseconds) {
  const std::lock_guard guard(lock_);
  renderMeter_.record(renderNanoseconds);
  mixEffectMeter_.record(mixEffectNanoseconds);
}

void LiveAudioWorkloadMonitor::removeSource(const Uuid& sourceID) {
  const std::lock_guard guard(lock_);
  sourceMeters_.erase(sourceID);
}

void LiveAudioWorkloadMonitor::reset() {
  const std::lock_guard guard(lock_);
  sourceMeters_.clear();
  renderMeter_.reset();
  mixEffectMeter_.reset();
  windowStartUptime_ = 0;
}

std::optional<LiveAudioWorkloadReport> LiveAudioWorkloadMonitor::reportIfDue(
    std::uint64_t nowNanoseconds) {
  const std::lock_guard guard(lock_);
  if (windowStartUptime_ == 0) {
    windowStartUptime_ = nowNanoseconds;
    return std::nullopt;
  }
  if (nowNanoseconds - windowStartUptime_ < windowNanoseconds) return std::nullopt;
  LiveAudioWorkloadReport report;
  report.windowNanoseconds = nowNanoseconds - windowStartUptime_;
  windowStartUptime_ = nowNanoseconds;
  for (auto& [sourceID, meters] : sourceMeters_) {
    if (meters.total.count() > 0) {
      report.sources.push_back({sourceID, meters.total.count(), meters.total.totalNanoseconds(),
                                meters.total.percentileNanoseconds(0.95),
                                meters.total.maximumNanoseconds(), meters.effect.totalNanoseconds(),
                                meters.effect.percentileNanoseconds(0.95),
                                meters.effect.maximumNanoseconds()});
    }
    meters.total.reset();
    meters.effect.reset();
  }
  std::stable_sort(report.sources.begin(), report.sources.end(),
                   [](const LiveAudioSourceWorkload& a, const LiveAudioSourceWorkload& b) {
                     return a.totalNanoseconds > b.totalNanoseconds;
                   });
  report.renderCount = renderMeter_.count();
  report.renderTotalNanoseconds = renderMeter_.totalNanoseconds();
  report.renderP95Nanoseconds = renderMeter_.percentileNanoseconds(0.95);
  report.renderMaximumNanoseconds = renderMeter_.maximumNanoseconds();
  report.mixEffectTotalNanoseconds = mixEffectMeter_.totalNanoseconds();
  report.mixEffectP95Nanoseconds = mixEffectMeter_.percentileNanoseconds(0.95);
  report.mixEffectMaximumNanoseconds = mixEffectMeter_.maximumNanoseconds();
  renderMeter_.reset();
  mixEffectMeter_.reset();
  return report;
}

void LiveAudioWorkloadMonitor::log(const LiveAudioWorkloadReport& report) {
  const VorlanticLog::Logger& logger = VorlanticLog::audio();
  logger.default_("{}", report.summaryLine());
  for (const std::string& line : report.sourceLines()) logger.default_("{}", line);
}

}  // namespace vorlantic
