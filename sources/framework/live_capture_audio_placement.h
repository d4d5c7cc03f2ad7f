#pragma once

// The placing state of one live capture session's sound (Blackmagic capture, NDI, network
// streams, window capture), and the placement step those sessions run for every audio
// block leaving their delay line: correct for the sender's clock ratio, place the block
// on the show timeline, submit it or drop it, and report a re-anchor at most once a
// second. The step allocates nothing but the rare report line, and holds the session's
// lock only around the placing state.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "audio/engine/live/function_ref.h"
#include "audio/engine/live/source_audio_presentation_scheduler.h"
#include "audio/engine/live/source_audio_timeline_reporter.h"
#include "platform/media_host_clock.h"
#include "platform/uuid.h"
#include "sources/framework/source_clock_ratio.h"

namespace vorlantic {

class LiveAudioMediaScheduling;
struct LiveAudioMediaSchedulingValues;

struct LiveCaptureAudioPlacement {
  struct Placement {
    // Absent: drop the block.
    std::optional<MediaTimestamp> presentationTime;
    // The frames the block is to occupy on the timeline (the worker stretches it).
    std::int64_t frameCount = 0;
    std::int64_t slipNanoseconds = 0;
    bool isContinuous = true;

    bool operator==(const Placement&) const = default;
  };

  SourceAudioPresentationScheduler scheduler;
  SourceClockRatioEstimator estimator;
  SourceClockFrameBudget budget;
  SourceAudioTimelineReporter reporter;
  std::uint64_t seenRestartGeneration = 0;

  // A re-anchor's report (slip in milliseconds, re-anchors held back since the last
  // one), or none within a second of the last report; reads the uptime clock.
  std::optional<SourceAudioTimelineReporter::Report> report(std::int64_t slipNanoseconds) noexcept;

  bool operator==(const LiveCaptureAudioPlacement&) const = default;
};

// How far a block's stamp may part from the run before it re-anchors, and how far ahead
// of its stamps the run may get; a default value is what applies without a live audio
// output controller.
struct LiveCaptureAudioLimits {
  std::int64_t toleranceNanoseconds = 150'000'000;
  std::int64_t aheadLimitNanoseconds = 2'000'000'000;

  bool operator==(const LiveCaptureAudioLimits&) const = default;
};

// The tolerance is the mix grace; the ahead limit what the timeline holds beyond the grace
// and the lead (at least 0), or 2 s while the capacity is unknown.
LiveCaptureAudioLimits liveCaptureAudioLimits(
    const LiveAudioMediaSchedulingValues& values) noexcept;

// One block leaving a capture session's delay line.
struct LiveCaptureAudioBlock {
  Uuid inputID;
  std::int64_t frameCount = 0;
  std::int64_t sampleRate = 0;
  MediaTimestamp presentationTime;
};

// The placement step. `controller` is the live audio output controller when there is one
// (null otherwise); `submit` hands the block to the live audio worker and is called only
// for a placement with a time, outside the lock. A placement that is not continuous is
// written to the system log, rate-limited, under `reportedInputName`; window capture,
// which does not report, passes none. Returns the placement.
LiveCaptureAudioPlacement::Placement placeLiveCaptureAudio(
    std::mutex& presentationLock, LiveCaptureAudioPlacement& placement,
    const LiveAudioMediaScheduling* controller, const LiveCaptureAudioBlock& block,
    FunctionRef<void(const LiveCaptureAudioPlacement::Placement&)> submit,
    std::optional<std::string_view> reportedInputName);

}  // namespace vorlantic
