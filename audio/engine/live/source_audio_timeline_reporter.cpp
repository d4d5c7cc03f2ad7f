#include "audio/engine/live/source_audio_timeline_reporter.h"

namespace vorlantic {

std::optional<SourceAudioTimelineReporter::Report> SourceAudioTimelineReporter::report(
    std::int64_t slipNanoseconds, std::uint64_t uptimeNanoseconds) noexcept {
  if (lastReportUptimeNanoseconds &&
      !(uptimeNanoseconds - *lastReportUptimeNanoseconds > 999'999'999u)) {
    ++suppressedCount;
    return std::nullopt;
  }
  const Report result{slipNanoseconds / 1'000'000, suppressedCount};
  suppressedCount = 0;
  lastReportUptimeNanoseconds = uptimeNanoseconds;
  return result;
}

}  // namespace vorlantic
