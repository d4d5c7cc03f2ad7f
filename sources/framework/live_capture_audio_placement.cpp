#include "sources/framework/live_capture_audio_placement.h"

#include <algorithm>
#include <limits>

#include "audio/engine/live/live_audio_media_scheduling.h"
#include "audio/engine/live/wide_integer.h"
#include "platform/host_clock.h"
#include "platform/log.h"

namespace vorlantic {

namespace live_capture_audio_placement {

std::int64_t saturated(wide::Wide value) {
  return static_cast<std::int64_t>(std::clamp<wide::Wide>(
      value, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()));
}

}  // namespace live_capture_audio_placement

LiveCaptureAudioLimits liveCaptureAudioLimits(
    const LiveAudioMediaSchedulingValues& values) noexcept {
  namespace local = live_capture_audio_placement;
  LiveCaptureAudioLimits result;
  const wide::Wide tolerance = wide::Wide(values.mixGraceMilliseconds) * 1'000'000;
  result.toleranceNanoseconds = local::saturated(tolerance);
  if (values.timelineCapacityNanoseconds > 0) {
    const wide::Wide limit = wide::Wide(values.timelineCapacityNanoseconds) - tolerance -
                             values.mediaSchedulingLeadNanoseconds;
    result.aheadLimitNanoseconds = local::saturated(std::max<wide::Wide>(limit, 0));
  }
  return result;
}

std::optional<SourceAudioTimelineReporter::Report> LiveCaptureAudioPlacement::report(
    std::int64_t slipNanoseconds) noexcept {
  // The host clock is the system's uptime here.
  return reporter.report(slipNanoseconds, hostClockNanoseconds());
}

LiveCaptureAudioPlacement::Placement placeLiveCaptureAudio(
    std::mutex& presentationLock, LiveCaptureAudioPlacement& placement,
    const LiveAudioMediaScheduling* controller, const LiveCaptureAudioBlock& block,
    FunctionRef<void(const LiveCaptureAudioPlacement::Placement&)> submit,
    std::optional<std::string_view> reportedInputName) {
  MediaTimestamp now = block.presentationTime;
  try {
    now = MediaHostClock::currentTimestamp();
  } catch (const Error&) {
    // An unreadable clock: the block's own stamp stands in for now.
  }

  LiveCaptureAudioPlacement::Placement result;
  {
    const std::lock_guard guard(presentationLock);
    LiveCaptureAudioLimits limits;
    std::uint64_t generation = 0;
    if (controller) {
      const LiveAudioMediaSchedulingValues values =
          controller->mediaSchedulingValues(block.inputID);
      limits = liveCaptureAudioLimits(values);
      generation = values.placementRestartGeneration;
    }
    if (generation != placement.seenRestartGeneration) {
      // The mix stopped taking this input's sound: place it afresh from this block. The
      // clock measurements stay valid.
      placement.seenRestartGeneration = generation;
      placement.scheduler.restart();
    }
    placement.estimator.add(block.frameCount, now.nanoseconds(), block.sampleRate);
    result.frameCount =
        placement.estimator.ratio
            ? placement.budget.targetFrameCount(block.frameCount, *placement.estimator.ratio)
            : block.frameCount;
    const SourceAudioPresentationScheduler::Placement placed =
        placement.scheduler.placement(result.frameCount, block.sampleRate, block.presentationTime,
                                      limits.toleranceNanoseconds, limits.aheadLimitNanoseconds);
    result.presentationTime = placed.presentationTime;
    result.slipNanoseconds = placed.slipNanoseconds;
    result.isContinuous = placed.isContinuous;
  }

  if (result.presentationTime) submit(result);

  if (!result.isContinuous && reportedInputName) {
    std::optional<SourceAudioTimelineReporter::Report> report;
    {
      const std::lock_guard guard(presentationLock);
      report = placement.report(result.slipNanoseconds);
    }
    if (report)
      VorlanticLog::audio().default_(
          "Audio timeline re-anchored for {}: slipped {} ms, {} further re-anchors since the last "
          "line",
          *reportedInputName, report->slipMilliseconds, report->suppressed);
  }
  return result;
}

}  // namespace vorlantic
