#pragma once

#include <cstdint>
#include <optional>

namespace vorlantic {

// When the Last Show copy of a show is written: once no change has come for
// `quietSeconds`, but never later than `maximumIntervalSeconds` after the first change
// not yet written. Times are seconds on the monotonic clock.
//
// Writes run one after another on the store, so several may be in flight at once (a
// save of the document does not wait for an autosave); the pending times clear only
// when the last of them succeeds and nothing changed since it began.
struct AutosaveScheduler {
  double quietSeconds = 3;
  double maximumIntervalSeconds = 20;
  std::optional<double> firstUnsavedChange;
  std::optional<double> lastChange;
  std::uint64_t changeToken = 0;  // wraps around
  // The change token when the newest write in flight began.
  std::optional<std::uint64_t> inFlightToken;
  std::int64_t writesInFlight = 0;
  std::optional<double> retryNotBefore;
  std::int64_t consecutiveFailures = 0;  // saturates

  // The longest wait after a failed write.
  static constexpr double maximumRetrySeconds = 30;

  bool operator==(const AutosaveScheduler&) const = default;

  void recordChange(double at);
  bool isDue(double at) const;
  bool isWriteInFlight() const { return writesInFlight > 0; }
  // Marks a write in flight and returns its token.
  std::uint64_t beginSave();
  void recordSaveSucceeded(std::uint64_t token);
  void recordSaveFailed(double at);
  // Forgets everything pending; the change token stays.
  void disable();

  // 2, 4, 8, 16, then 30 seconds after the n-th failure in a row.
  static double retryWait(std::int64_t consecutiveFailures);
};

}  // namespace vorlantic
