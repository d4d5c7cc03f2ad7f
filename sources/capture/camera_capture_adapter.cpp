#include "sources/capture/camera_capture_adapter.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/media_host_clock.h"
#include "sources/capture/camera_format_catalog.h"

namespace vorlantic {

using namespace std::chrono_literals;

std::shared_ptr<CameraCaptureAdapter> CameraCaptureAdapter::make(
    Uuid inputID, UVCInputSettings settings, SampleHandler sampleHandler,
    StatusHandler statusHandler, DropHandler dropHandler, ClockHandler clockHandler) {
  return std::shared_ptr<CameraCaptureAdapter>(new CameraCaptureAdapter(
      inputID, std::move(settings), std::move(sampleHandler), std::move(statusHandler),
      dropHandler ? std::move(dropHandler) : [](MediaStreamKind) {}, std::move(clockHandler)));
}

CameraCaptureAdapter::CameraCaptureAdapter(Uuid inputID, UVCInputSettings settings,
                                           SampleHandler sampleHandler, StatusHandler statusHandler,
                                           DropHandler dropHandler, ClockHandler clockHandler)
    : inputID_(inputID),
      settings_(std::move(settings)),
      sampleHandler_(std::move(sampleHandler)),
      statusHandler_(std::move(statusHandler)),
      dropHandler_(std::move(dropHandler)),
      clockHandler_(std::move(clockHandler)),
      sessionQueue_(sessionQueueLabel),
      outputQueue_(samplesQueueLabel) {}

CameraCaptureAdapter::~CameraCaptureAdapter() {
  videoLivenessTimer_.cancel();
  if (!stream_) return;
  // The last holder may be the stream's own delivery thread, which cannot end itself:
  // the stream is stopped and destroyed elsewhere.
  static SerialQueue cleanup("fi.quolbaxen.Vorlantic.capture.cleanup");
  cleanup.async([stream = std::shared_ptr<CameraStream>(std::move(stream_))] { stream->stop(); });
}

void CameraCaptureAdapter::report(const CameraCaptureStatus& status) const {
  if (statusHandler_) statusHandler_(status);
}

void CameraCaptureAdapter::start(Completion completion) {
  std::weak_ptr<CameraCaptureAdapter> weak = weak_from_this();
  sessionQueue_.async([weak, completion = std::move(completion)] {
    if (const auto self = weak.lock()) self->startOnSessionQueue(completion);
  });
}

void CameraCaptureAdapter::startOnSessionQueue(const Completion& completion) {
  const auto finish = [&](const std::optional<CameraCaptureError>& error) {
    if (completion) completion(error);
  };
  if (stream_ && stream_->isStreaming()) {
    report(CameraCaptureStatus::running());
    finish(std::nullopt);
    return;
  }
  report(CameraCaptureStatus::configuring());
  try {
    configure();
    if (!stream_ || !stream_->isStreaming())
      throw CameraCaptureError::of(CameraCaptureError::Code::sessionDidNotStart);
  } catch (const CameraCaptureError& error) {
    report(CameraCaptureStatus::failed(error));
    finish(error);
    return;
  } catch (const std::exception& error) {
    const CameraCaptureError failure = CameraCaptureError::couldNotCreateDeviceInput(error.what());
    report(CameraCaptureStatus::failed(failure));
    finish(failure);
    return;
  }
  std::weak_ptr<CameraCaptureAdapter> weak = weak_from_this();
  outputQueue_.async([weak] {
    if (const auto self = weak.lock()) self->startVideoLivenessMonitoring();
  });
  report(CameraCaptureStatus::running());
  finish(std::nullopt);
}

void CameraCaptureAdapter::configure() {
  // Every start rebuilds the stream.
  if (stream_) {
    stream_->stop();
    stream_.reset();
  }
  const std::optional<CameraDeviceEntry> device =
      CameraDeviceCatalog::device(settings_.deviceUniqueID);
  if (!device || !device->backend)
    throw CameraCaptureError::videoDeviceUnavailable(settings_.deviceUniqueID);
  if (!device->isAccessible)
    throw CameraCaptureError::couldNotCreateDeviceInput(std::strerror(EACCES));
  CameraStreamRequest request;
  if (settings_.formatPreference) {
    const auto candidate =
        CameraFormatSelector::select(*settings_.formatPreference, device->candidates);
    if (!candidate)
      throw CameraCaptureError::of(CameraCaptureError::Code::requestedVideoFormatUnavailable);
    request.frameDuration = CameraFormatSelector::sampleDuration(*settings_.formatPreference);
    request.candidateIndex = candidate->index;
  }
  std::weak_ptr<CameraCaptureAdapter> weak = weak_from_this();
  CameraStreamHandlers handlers;
  handlers.frame = [weak](const CameraFrame& frame) {
    if (const auto self = weak.lock()) self->handleFrame(frame);
  };
  handlers.dropped = [weak] {
    if (const auto self = weak.lock()) self->handleDrop();
  };
  handlers.failed = [id = settings_.deviceUniqueID](const std::string& reason) {
    // No pictures come after this: the liveness monitor reports the loss.
    VorlanticLog::video().default_("Camera {} stopped delivering: {}", id, reason);
  };
  stream_ = device->backend->open(*device, request, std::move(handlers));
}

void CameraCaptureAdapter::stop(std::function<void()> completion) {
  std::weak_ptr<CameraCaptureAdapter> weak = weak_from_this();
  sessionQueue_.async([weak, completion = std::move(completion)] {
    if (const auto self = weak.lock()) {
      std::weak_ptr<CameraCaptureAdapter> again = self;
      self->outputQueue_.async([again] {
        if (const auto adapter = again.lock()) adapter->stopVideoLivenessMonitoring();
      });
      if (self->stream_) {
        self->stream_->stop();
        self->stream_.reset();
      }
      self->report(CameraCaptureStatus::stopped());
    }
    if (completion) completion();
  });
}

void CameraCaptureAdapter::statistics(
    std::function<void(const CameraCaptureStatistics&)> completion) {
  std::weak_ptr<CameraCaptureAdapter> weak = weak_from_this();
  outputQueue_.async([weak, completion = std::move(completion)] {
    const auto self = weak.lock();
    if (!self) return;
    CameraCaptureStatistics statistics;
    {
      std::lock_guard guard(self->samplesLock_);
      statistics = {self->videoSequenceNumber_, self->droppedVideoSampleCount_};
    }
    completion(statistics);
  });
}

void CameraCaptureAdapter::handleDrop() {
  {
    std::lock_guard guard(samplesLock_);
    ++droppedVideoSampleCount_;
  }
  dropHandler_(MediaStreamKind::video);
}

void CameraCaptureAdapter::handleFrame(const CameraFrame& frame) {
  std::optional<std::uint64_t> resumedGap;
  std::uint64_t worstBefore = 0;
  std::optional<std::int64_t> decidedGap;
  std::optional<CameraCaptureError> failure;
  std::optional<CameraCapturedSample> sample;
  bool dropped = false;
  {
    std::lock_guard guard(samplesLock_);
    const std::uint64_t sequenceNumber = videoSequenceNumber_++;
    // Liveness, before the picture's times are checked.
    const std::uint64_t now = hostClockNanoseconds();
    const std::uint64_t gap =
        lastVideoSampleUptimeNanoseconds_ ? now - *lastVideoSampleUptimeNanoseconds_ : 0;
    lastVideoSampleUptimeNanoseconds_ = now;
    if (gap > longestVideoGapNanoseconds_) longestVideoGapNanoseconds_ = gap;
    if (hasReportedVideoSignalLoss_) {
      hasReportedVideoSignalLoss_ = false;
      resumedGap = gap;
      worstBefore = longestVideoGapBeforeLoss_;
      longestVideoGapNanoseconds_ = 0;
      longestVideoGapBeforeLoss_ = 0;
    }
    try {
      const MediaTimestamp arrival = MediaHostClock::currentTimestamp();
      const MediaTimestamp converted =
          CameraTimestampTranslator::hostTimestamp(frame.deviceNanoseconds, arrival);
      const CaptureFrameClockJudge::Judgement judged =
          clockJudge_.time(converted.nanoseconds(), arrival.nanoseconds());
      decidedGap = judged.decidedGapNanoseconds;
      const std::int64_t duration = frame.durationNanoseconds.value_or(0);
      if (duration < 0)
        throw CameraCaptureError::of(CameraCaptureError::Code::invalidSampleDuration);
      TimestampedMediaSampleDescriptor descriptor;
      descriptor.sourceID = inputID_;
      descriptor.streamKind = MediaStreamKind::video;
      descriptor.timing.presentationTime = MediaTimestamp(judged.nanoseconds);
      descriptor.timing.duration = MediaDuration(duration);
      descriptor.timing.sequenceNumber = sequenceNumber;
      if (std::optional<PixelBuffer> copy = videoFrameCopier_.copy(frame)) {
        sample.emplace(CameraCapturedSample{descriptor, std::move(*copy)});
      } else {
        ++droppedVideoSampleCount_;
        dropped = true;
      }
    } catch (const CameraCaptureError& error) {
      failure = error;
    } catch (const std::exception&) {
      failure = CameraCaptureError::of(CameraCaptureError::Code::invalidSampleTimestamp);
    }
  }
  if (resumedGap) {
    VorlanticLog::video().default_(
        "Capture frames resumed after {} ms without one, worst gap before that {} ms",
        *resumedGap / 1'000'000, worstBefore / 1'000'000);
    report(CameraCaptureStatus::running());
  }
  if (decidedGap && clockHandler_) clockHandler_(*decidedGap);
  if (failure) {
    report(CameraCaptureStatus::failed(*failure));
    return;
  }
  if (dropped) dropHandler_(MediaStreamKind::video);
  if (sample && sampleHandler_) sampleHandler_(*sample);
}

void CameraCaptureAdapter::startVideoLivenessMonitoring() {
  stopVideoLivenessMonitoring();
  {
    std::lock_guard guard(samplesLock_);
    lastVideoSampleUptimeNanoseconds_ = hostClockNanoseconds();
    hasReportedVideoSignalLoss_ = false;
  }
  std::weak_ptr<CameraCaptureAdapter> weak = weak_from_this();
  videoLivenessTimer_ = outputQueue_.every(2000ms, 250ms, 50ms, [weak] {
    if (const auto self = weak.lock()) self->livenessTick();
  });
}

void CameraCaptureAdapter::stopVideoLivenessMonitoring() {
  videoLivenessTimer_.cancel();
  std::lock_guard guard(samplesLock_);
  lastVideoSampleUptimeNanoseconds_.reset();
  hasReportedVideoSignalLoss_ = false;
  longestVideoGapNanoseconds_ = 0;
  longestVideoGapBeforeLoss_ = 0;
}

void CameraCaptureAdapter::livenessTick() {
  {
    std::lock_guard guard(samplesLock_);
    if (!lastVideoSampleUptimeNanoseconds_ || hasReportedVideoSignalLoss_) return;
    if (hostClockNanoseconds() - *lastVideoSampleUptimeNanoseconds_ <
        static_cast<std::uint64_t>(signalLossNanoseconds))
      return;
    hasReportedVideoSignalLoss_ = true;
    longestVideoGapBeforeLoss_ = longestVideoGapNanoseconds_;
    longestVideoGapNanoseconds_ = 0;
  }
  report(CameraCaptureStatus::signalLost());
}

std::int64_t CameraCaptureAdapter::retainedByteCount(const PixelBuffer& picture) {
  if (!picture) return 0;
  return static_cast<std::int64_t>(picture.bytesPerRow() *
                                   static_cast<std::size_t>(picture.height()));
}

}  // namespace vorlantic
