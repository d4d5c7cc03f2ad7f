#pragma once

// Measures how the timer-driven picture surfaces keep their pace: pictures that arrive
// repeated or skipped between ticks, and the holds between the times the display showed
// new pictures. With reporting on, one summary line per surface reaches the `video` log
// every 10 seconds. With it off, each call costs one relaxed flag read.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/coding/enum_strings.h"
#include "platform/uuid.h"

namespace vorlantic {

class UserDefaults;

enum class MonitorPacingSurface { program, preview, external, externalPreview };

template <>
struct EnumStrings<MonitorPacingSurface> {
  static constexpr std::pair<MonitorPacingSurface, std::string_view> values[] = {
      {MonitorPacingSurface::program, "program"},
      {MonitorPacingSurface::preview, "preview"},
      {MonitorPacingSurface::external, "external"},
      {MonitorPacingSurface::externalPreview, "externalPreview"},
  };
};

struct MonitorPacingReport {
  MonitorPacingSurface surface = MonitorPacingSurface::program;
  std::uint64_t windowNanoseconds = 0;
  std::optional<double> displayHertz;
  double contentFramesPerSecond = 0;
  std::uint64_t ticks = 0;
  std::uint64_t newFrames = 0;
  std::uint64_t repeatedFrames = 0;
  std::uint64_t skippedFrames = 0;
  std::uint64_t presentedCount = 0;
  std::uint64_t notPresentedCount = 0;
  std::map<std::int64_t, std::uint64_t> holdMillisecondsHistogram;
  std::uint64_t offPatternCount = 0;
  std::int64_t longestHoldMilliseconds = 0;

  bool operator==(const MonitorPacingReport&) const = default;
};

class MonitorPacingMonitor {
 public:
  static constexpr std::string_view reportingKey = "monitorPacingReportingEnabled";
  static constexpr std::uint64_t windowLengthNanoseconds = 10'000'000'000;

  struct Window {
    std::uint64_t ticks = 0;
    std::uint64_t newFrames = 0;
    std::uint64_t repeated = 0;
    std::uint64_t skipped = 0;
    std::uint64_t presented = 0;
    std::uint64_t notPresented = 0;
    std::map<std::int64_t, std::uint64_t> holds;
    std::uint64_t offPattern = 0;
    std::int64_t longestHold = 0;
    std::optional<double> displayHertz;
    double contentFramesPerSecond = 0;
  };
  struct Memory {
    std::optional<std::uint64_t> lastIdentity;
    std::optional<Uuid> lastSource;
    std::optional<double> lastPresented;
  };

  // Made on first use with the standard user defaults.
  static MonitorPacingMonitor& shared();

  explicit MonitorPacingMonitor(UserDefaults& userDefaults);
  MonitorPacingMonitor(const MonitorPacingMonitor&) = delete;
  MonitorPacingMonitor& operator=(const MonitorPacingMonitor&) = delete;

  bool isReportingEnabled() const noexcept {
    return isReportingEnabled_.load(std::memory_order_relaxed);
  }
  // Main thread. Switching on starts over from fresh counts.
  void setReportingEnabled(bool enabled);

  // Any thread. Off, each of the three is one flag read in the caller.
  void recordTick(MonitorPacingSurface surface, std::optional<std::uint64_t> identity,
                  const std::optional<Uuid>& source, double contentFramesPerSecond,
                  std::optional<double> displayHertz) {
    // Plain values across the call, so that nothing is built for it while reporting is off.
    if (isReportingEnabled()) [[unlikely]]
      countTick(surface, identity.has_value(), identity.value_or(0), &source,
                contentFramesPerSecond, displayHertz.has_value(), displayHertz.value_or(0));
  }
  // presentedTime in seconds; 0 when the picture was not shown.
  void recordPresentation(MonitorPacingSurface surface, double presentedTime,
                          double contentFramesPerSecond, std::optional<double> displayHertz) {
    if (isReportingEnabled()) [[unlikely]]
      countPresentation(surface, presentedTime, contentFramesPerSecond, displayHertz.has_value(),
                        displayHertz.value_or(0));
  }
  // Writes the reports that are due; the reporters call it after every tick.
  void logIfDue() {
    if (isReportingEnabled()) [[unlikely]]
      logDue();
  }
  // `now` is the host clock's uptime in nanoseconds.
  std::vector<MonitorPacingReport> reportIfDue(std::uint64_t now);

  static std::string line(const MonitorPacingReport& report);

 private:
  void reset();
  [[gnu::cold]] void countTick(MonitorPacingSurface surface, bool hasIdentity,
                               std::uint64_t identity, const std::optional<Uuid>* source,
                               double contentFramesPerSecond, bool hasDisplayHertz,
                               double displayHertz);
  [[gnu::cold]] void countPresentation(MonitorPacingSurface surface, double presentedTime,
                                       double contentFramesPerSecond, bool hasDisplayHertz,
                                       double displayHertz);
  void logDue();

  UserDefaults& userDefaults_;
  std::atomic<bool> isReportingEnabled_{false};
  std::mutex lock_;
  std::map<MonitorPacingSurface, Window> windows_;
  std::map<MonitorPacingSurface, Memory> memory_;
  std::uint64_t windowStartUptime_ = 0;
};

}  // namespace vorlantic
