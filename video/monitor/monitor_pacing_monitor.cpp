#include "video/monitor/monitor_pacing_monitor.h"

#include <fmt/format.h>

#include <cmath>

#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/user_defaults.h"

namespace vorlantic {

MonitorPacingMonitor& MonitorPacingMonitor::shared() {
  static MonitorPacingMonitor* instance = new MonitorPacingMonitor(UserDefaults::standard());
  return *instance;
}

MonitorPacingMonitor::MonitorPacingMonitor(UserDefaults& userDefaults)
    : userDefaults_(userDefaults) {
  isReportingEnabled_.store(userDefaults_.boolValue(reportingKey).value_or(false));
}

void MonitorPacingMonitor::setReportingEnabled(bool enabled) {
  if (enabled) reset();
  isReportingEnabled_.store(enabled);
  userDefaults_.setBool(reportingKey, enabled);
}

void MonitorPacingMonitor::reset() {
  std::lock_guard guard(lock_);
  windows_.clear();
  memory_.clear();
  windowStartUptime_ = 0;
}

void MonitorPacingMonitor::countTick(MonitorPacingSurface surface, bool hasIdentity,
                                     std::uint64_t identityValue,
                                     const std::optional<Uuid>* sourcePointer,
                                     double contentFramesPerSecond, bool hasDisplayHertz,
                                     double hertz) {
  const std::optional<std::uint64_t> identity =
      hasIdentity ? std::optional(identityValue) : std::nullopt;
  const std::optional<Uuid>& source = *sourcePointer;
  const std::optional<double> displayHertz = hasDisplayHertz ? std::optional(hertz) : std::nullopt;
  std::lock_guard guard(lock_);
  Window& window = windows_[surface];
  window.ticks += 1;
  if (displayHertz) window.displayHertz = displayHertz;
  window.contentFramesPerSecond = contentFramesPerSecond;
  if (!identity) return;
  Memory& memory = memory_[surface];
  if (memory.lastIdentity && source == memory.lastSource) {
    const std::uint64_t n = *identity;
    const std::uint64_t l = *memory.lastIdentity;
    if (n == l) {
      window.repeated += 1;
    } else if (n > l) {
      window.newFrames += 1;
      window.skipped += n - l - 1;
    }
  }
  memory.lastIdentity = identity;
  memory.lastSource = source;
}

void MonitorPacingMonitor::countPresentation(MonitorPacingSurface surface, double presentedTime,
                                             double contentFramesPerSecond, bool hasDisplayHertz,
                                             double hertz) {
  const std::optional<double> displayHertz = hasDisplayHertz ? std::optional(hertz) : std::nullopt;
  std::lock_guard guard(lock_);
  Window& window = windows_[surface];
  if (displayHertz) window.displayHertz = displayHertz;
  window.contentFramesPerSecond = contentFramesPerSecond;
  if (!(presentedTime > 0)) {
    window.notPresented += 1;
    return;
  }
  window.presented += 1;
  Memory& memory = memory_[surface];
  if (memory.lastPresented && presentedTime > *memory.lastPresented) {
    const double held = presentedTime - *memory.lastPresented;
    const auto hold = static_cast<std::int64_t>(std::round(held * 1000));
    window.holds[hold] += 1;
    window.longestHold = std::max(window.longestHold, hold);
    if (contentFramesPerSecond > 0) {
      const double tolerance =
          window.displayHertz ? 1.05 / std::max(*window.displayHertz, 1.0) : 0.0175;
      if (std::abs(held - 1 / contentFramesPerSecond) > tolerance) window.offPattern += 1;
    }
  }
  memory.lastPresented = presentedTime;
}

void MonitorPacingMonitor::logDue() {
  for (const MonitorPacingReport& report : reportIfDue(hostClockNanoseconds()))
    VorlanticLog::video().default_("{}", line(report));
}

std::vector<MonitorPacingReport> MonitorPacingMonitor::reportIfDue(std::uint64_t now) {
  std::lock_guard guard(lock_);
  if (windowStartUptime_ == 0) {
    windowStartUptime_ = now;
    return {};
  }
  const std::uint64_t elapsed = now - windowStartUptime_;
  if (elapsed < windowLengthNanoseconds) return {};
  windowStartUptime_ = now;
  std::vector<MonitorPacingReport> reports;
  for (const auto& [surface, raw] : EnumStrings<MonitorPacingSurface>::values) {
    const auto found = windows_.find(surface);
    if (found == windows_.end() || found->second.ticks == 0) continue;
    const Window& w = found->second;
    reports.push_back({surface, elapsed, w.displayHertz, w.contentFramesPerSecond, w.ticks,
                       w.newFrames, w.repeated, w.skipped, w.presented, w.notPresented, w.holds,
                       w.offPattern, w.longestHold});
  }
  windows_.clear();
  return reports;
}

std::string MonitorPacingMonitor::line(const MonitorPacingReport& r) {
  std::string text = fmt::format("Monitor pacing [{}] ", toString(r.surface));
  if (r.displayHertz)
    text += fmt::format("{} Hz display", static_cast<std::int64_t>(std::round(*r.displayHertz)));
  else
    text += "display rate unknown";
  text += fmt::format(", {} fps content: ",
                      static_cast<std::int64_t>(std::round(r.contentFramesPerSecond)));
  text += fmt::format("{} ticks, {} new, {} repeated, {} skipped; presented {}, ", r.ticks,
                      r.newFrames, r.repeatedFrames, r.skippedFrames, r.presentedCount);
  text += fmt::format("not presented {}; holds ", r.notPresentedCount);
  if (r.holdMillisecondsHistogram.empty()) {
    text += "none";
  } else {
    bool first = true;
    for (const auto& [milliseconds, count] : r.holdMillisecondsHistogram) {
      if (!first) text += ' ';
      first = false;
      text += fmt::format("{}ms\u00d7{}", milliseconds, count);
    }
  }
  text +=
      fmt::format("; {} off-pattern, longest {} ms", r.offPatternCount, r.longestHoldMilliseconds);
  return text;
}

}  // namespace vorlantic
