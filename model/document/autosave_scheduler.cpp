#include "model/document/autosave_scheduler.h"

#include <algorithm>
#include <limits>

namespace vorlantic {

void AutosaveScheduler::recordChange(double at) {
  if (!firstUnsavedChange) firstUnsavedChange = at;
  lastChange = at;
  ++changeToken;  // unsigned: wraps
}

bool AutosaveScheduler::isDue(double at) const {
  if (isWriteInFlight() || !firstUnsavedChange || !lastChange) return false;
  if (retryNotBefore && at < *retryNotBefore) return false;
  return at - *lastChange >= quietSeconds || at - *firstUnsavedChange >= maximumIntervalSeconds;
}

std::uint64_t AutosaveScheduler::beginSave() {
  inFlightToken = changeToken;
  ++writesInFlight;
  return changeToken;
}

void AutosaveScheduler::recordSaveSucceeded(std::uint64_t token) {
  writesInFlight = std::max<std::int64_t>(writesInFlight - 1, 0);
  retryNotBefore.reset();
  consecutiveFailures = 0;
  if (isWriteInFlight()) return;  // a newer write decides what is still pending
  inFlightToken.reset();
  if (token == changeToken) {
    firstUnsavedChange.reset();
    lastChange.reset();
  }
}

void AutosaveScheduler::recordSaveFailed(double at) {
  writesInFlight = std::max<std::int64_t>(writesInFlight - 1, 0);
  if (!isWriteInFlight()) inFlightToken.reset();
  if (consecutiveFailures < std::numeric_limits<std::int64_t>::max()) ++consecutiveFailures;
  retryNotBefore = at + retryWait(consecutiveFailures);
  lastChange = std::min(at - quietSeconds, lastChange.value_or(at));
}

void AutosaveScheduler::disable() {
  inFlightToken.reset();
  writesInFlight = 0;
  retryNotBefore.reset();
  firstUnsavedChange.reset();
  lastChange.reset();
  consecutiveFailures = 0;
}

double AutosaveScheduler::retryWait(std::int64_t consecutiveFailures) {
  // Capped before the power: 2^5 already passes the longest wait.
  const std::int64_t n = std::clamp<std::int64_t>(consecutiveFailures, 0, 5);
  return std::min(static_cast<double>(std::int64_t{1} << n), maximumRetrySeconds);
}

}  // namespace vorlantic
