#include "sources/framework/source_retry_schedule.h"

#include <algorithm>

namespace vorlantic {

SourceRetrySchedule::Decision SourceRetrySchedule::advance(std::uint64_t now,
                                                           std::optional<bool> senderListed) const {
  constexpr std::uint64_t second = 1'000'000'000ull;
  std::uint64_t cap = senderListed == false ? 120 * second : 30 * second;
  if (nextAttemptUptimeNanoseconds) {
    if (senderWasReportedAtLastAttempt == false && senderListed == true) {
      cap = 30 * second;  // the sender has just appeared
    } else if (now < *nextAttemptUptimeNanoseconds) {
      return Decision{false, *this};
    }
  }
  const std::uint64_t delay = std::min(cap, second << std::min(std::max(attemptCount, 0), 7));
  SourceRetrySchedule next;
  next.attemptCount = attemptCount + 1;
  next.nextAttemptUptimeNanoseconds = now + delay;
  next.senderWasReportedAtLastAttempt =
      senderListed ? senderListed : senderWasReportedAtLastAttempt;
  return Decision{true, next};
}

}  // namespace vorlantic
