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

LiveAudioWorkloadMonitor::LiveAudioWorkloadMonitor()
    : slots_(std::make_unique<Slot[]>(ringCapacity)) {
  for (std::size_t i = 0; i < ringCapacity; ++i)
    slots_[i].sequence.store(i, std::memory_order_relaxed);
}

LiveAudioWorkloadMonitor::~LiveAudioWorkloadMonitor() = default;

// A bounded multi-producer ring with sequence-numbered slots: a producer claims a slot
// by advancing the tail and publishes it through the slot's sequence.
void LiveAudioWorkloadMonitor::push(const Record& record) noexcept {
  std::size_t position = tail_.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = slots_[position % ringCapacity];
    const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
    const auto difference =
        static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
    if (difference == 0) {
      if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
        slot.record = record;
        slot.sequence.store(position + 1, std::memory_order_release);
        return;
      }
    } else if (difference < 0) {
      droppedRecordCount_.fetch_add(1, std::memory_order_relaxed);
      return;
    } else {
      position = tail_.load(std::memory_order_relaxed);
    }
  }
}

bool LiveAudioWorkloadMonitor::pop(Record& record) noexcept {
  Slot& slot = slots_[head_ % ringCapacity];
  if (slot.sequence.load(std::memory_order_acquire) != head_ + 1) return false;
  record = slot.record;
  slot.sequence.store(head_ + ringCapacity, std::memory_order_release);
  ++head_;
  return true;
}

void LiveAudioWorkloadMonitor::prepareSource(const Uuid& sourceID) noexcept {
  push({Record::Kind::prepare, sourceID, 0, 0});
}

void LiveAudioWorkloadMonitor::recordSource(const Uuid& sourceID, std::uint64_t totalNanoseconds,
                                            std::uint64_t effectNanoseconds) noexcept {
  push({Record::Kind::source, sourceID, totalNanoseconds, effectNanoseconds});
}

void LiveAudioWorkloadMonitor::recordRender(std::uint64_t renderNanoseconds,
                                            std::uint64_t mixEffectNanoseconds) noexcept {
  push({Record::Kind::render, Uuid(), renderNanoseconds, mixEffectNanoseconds});
}

void LiveAudioWorkloadMonitor::removeSource(const Uuid& sourceID) noexcept {
  push({Record::Kind::remove, sourceID, 0, 0});
}

void LiveAudioWorkloadMonitor::drainLocked() {
  Record record;
  while (pop(record)) {
    switch (record.kind) {
      case Record::Kind::prepare:
        sourceMeters_.try_emplace(record.sourceID);
        break;
      case Record::Kind::source: {
        SourceMeters& meters = sourceMeters_[record.sourceID];
        meters.total.record(record.total);
        meters.effect.record(record.effect);
        break;
      }
      case Record::Kind::render:
        renderMeter_.record(record.total);
        mixEffectMeter_.record(record.effect);
        break;
      case Record::Kind::remove:
        sourceMeters_.erase(record.sourceID);
        break;
    }
  }
}

void LiveAudioWorkloadMonitor::drain() {
  const std::lock_guard guard(readerLock_);
  drainLocked();
}

void LiveAudioWorkloadMonitor::reset() {
  const std::lock_guard guard(readerLock_);
  Record discarded;
  while (pop(discarded)) {
  }
  sourceMeters_.clear();
  renderMeter_.reset();
  mixEffectMeter_.reset();
  windowStartUptime_ = 0;
}

std::optional<LiveAudioWorkloadReport> LiveAudioWorkloadMonitor::reportIfDue(
    std::uint64_t nowNanoseconds) {
  const std::lock_guard guard(readerLock_);
  drainLocked();
  const std::uint64_t dropped = droppedRecordCount_.load(std::memory_order_relaxed);
  if (windowStartUptime_ == 0) {
    windowStartUptime_ = nowNanoseconds;
    droppedAtWindowStart_ = dropped;
    return std::nullopt;
  }
  if (nowNanoseconds - windowStartUptime_ < windowNanoseconds) return std::nullopt;
  LiveAudioWorkloadReport report;
  report.windowNanoseconds = nowNanoseconds - windowStartUptime_;
  windowStartUptime_ = nowNanoseconds;
  report.droppedRecordCount = dropped - droppedAtWindowStart_;
  droppedAtWindowStart_ = dropped;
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
