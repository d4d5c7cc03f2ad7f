#pragma once

// Limits a source's re-anchor reports to one a second, counting those it holds back.

#include <cstdint>
#include <optional>

namespace vorlantic {

struct SourceAudioTimelineReporter {
  struct Report {
    std::int64_t slipMilliseconds = 0;
    // Re-anchors not reported since the line before.
    std::int64_t suppressed = 0;

    bool operator==(const Report&) const = default;
  };

  std::optional<std::uint64_t> lastReportUptimeNanoseconds;
  std::int64_t suppressedCount = 0;

  // The report of a re-anchor at uptimeNanoseconds, or none when the last report was
  // less than a second before it.
  std::optional<Report> report(std::int64_t slipNanoseconds,
                               std::uint64_t uptimeNanoseconds) noexcept;

  bool operator==(const SourceAudioTimelineReporter&) const = default;
};

}  // namespace vorlantic
