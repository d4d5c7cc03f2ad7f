#pragma once

// The pacing of automatic restarts of one input.

#include <cstdint>
#include <optional>

namespace vorlantic {

struct SourceRetrySchedule {
  int attemptCount = 0;
  std::optional<std::uint64_t> nextAttemptUptimeNanoseconds;
  std::optional<bool> senderWasReportedAtLastAttempt;

  struct Decision;

  // Whether to start now at `now` (uptime nanoseconds), given whether the input's NDI
  // sender is listed (none: unknown), and the schedule that replaces this one.
  Decision advance(std::uint64_t now, std::optional<bool> senderListed) const;

  bool operator==(const SourceRetrySchedule&) const = default;
};

struct SourceRetrySchedule::Decision {
  bool startNow = false;  // else wait
  SourceRetrySchedule schedule;
  bool operator==(const Decision&) const = default;
};

}  // namespace vorlantic
