#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/host_clock.h"

namespace vorlantic {

// Turns one device output's running overflow and underflow counters and its drift figures,
// sampled about once a second, into a few journal lines: nothing in the first seconds after
// opening, new dropouts at most every 10 s with the running total, and once how far its
// clock drifts. The owner starts a new watch whenever the output object is replaced.
struct OutputDropoutWatch {
  using Date = HostClock::time_point;

  struct Counts {
    std::uint64_t overflow = 0;
    std::uint64_t underflow = 0;
    bool operator==(const Counts&) const = default;
  };

  std::optional<Counts> baseline;
  Counts pending;
  std::optional<Date> lastReport;
  Counts total;
  std::optional<Date> firstSeen;
  std::optional<Date> firstPlayed;
  bool hasSaidDrift = false;
  bool hasSaidSaturation = false;

  bool operator==(const OutputDropoutWatch&) const = default;

  std::optional<std::string> observe(const Counts& counts, bool isSuspended,
                                     const std::string& deviceName, std::int64_t blockMilliseconds,
                                     std::int64_t playoutMilliseconds, Date now);
  // Parts per million are positive when the device runs slower than this computer's clock.
  std::optional<std::string> observeDrift(double partsPerMillion, bool isSaturated,
                                          bool isSuspended, const std::string& deviceName,
                                          Date now);
};

}  // namespace vorlantic
