#include "sources/capture/operator_camera_source_session.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/engine/live/live_audio_output_controller.h"
#include "audio/engine/live/live_audio_worker.h"
#include "audio/meters/input_audio_activity_meter_store.h"
#include "model/journal/show_journal.h"
#include "platform/log.h"
#include "platform/media_host_clock.h"
#include "sources/capture/camera_device_catalog.h"
#include "sources/capture/v4l2_device.h"
#include "sources/framework/source_delay_memory_ledger.h"
#include "sources/framework/source_delay_runtime.h"
#include "video/hub/live_video_frame_store.h"
#include "video/picture/input_noise_reduction.h"

namespace vorlantic {

using namespace std::chrono_literals;

std::shared_ptr<OperatorCameraSourceSession> OperatorCameraSourceSession::make(
    ShowInput input, std::weak_ptr<LiveVideoFrameStore> liveVideoFrames,
    std::weak_ptr<LiveAudioOutputController> liveAudioOutput,
    OperatorSourceStatusHandler statusHandler, SourceDelayProofConfiguration delayConfiguration) {
  return std::shared_ptr<OperatorCameraSourceSession>(new OperatorCameraSourceSession(
      std::move(input), std::move(liveVideoFrames), std::move(liveAudioOutput),
      std::move(statusHandler), delayConfiguration));
}

OperatorCameraSourceSession::OperatorCameraSourceSession(
    ShowInput input, std::weak_ptr<LiveVideoFrameStore> liveVideoFrames,
    std::weak_ptr<LiveAudioOutputController> liveAudioOutput,
    OperatorSourceStatusHandler statusHandler, SourceDelayProofConfiguration delayConfiguration)
    : input_(std::move(input)),
      liveVideoFrames_(std::move(liveVideoFrames)),
      liveAudioOutput_(std::move(liveAudioOutput)),
      statusHandler_(std::move(statusHandler)),
      delayConfiguration_(delayConfiguration),
      workQueue_("fi.quolbaxen.Vorlantic.operator.avf.capture." + input_.id.string()),
      synchronizationDelay_(input_.synchronizationDelay.milliseconds) {}

OperatorCameraSourceSession::~OperatorCameraSourceSession() { recoveryTimer_.cancel(); }

void OperatorCameraSourceSession::report(const OperatorSourceLifecycleState& state) const {
  if (statusHandler_) statusHandler_(state);
}

std::string OperatorCameraSourceSession::deviceClockLine(const std::string& name,
                                                         std::int64_t gapNanoseconds) {
  const double seconds = std::fabs(static_cast<double>(gapNanoseconds) / 1e9);
  return name + " [CAMERA]: its device times pictures " + fmt::format("{:.1f}", seconds) + " s " +
         (gapNanoseconds < 0 ? "ahead of" : "behind") +
         " this computer's clock, so they are timed as they arrive; its sync delay works from "
         "there";
}

bool OperatorCameraSourceSession::requestCaptureAccess(const UVCInputSettings& settings) {
  const std::optional<CameraDeviceEntry> device =
      CameraDeviceCatalog::device(settings.deviceUniqueID);
  // A camera that is not connected is for the capture to report.
  if (!device) return true;
  return device->isAccessible;
}

void OperatorCameraSourceSession::start() {
  const auto* settings = input_.source.as<UVCInputSettings>();
  if (!settings) {
    report(OperatorSourceLifecycleState::offline(notACameraText));
    return;
  }
  {
    std::lock_guard guard(stateLock_);
    if (adapter_ || hasPermissionTask_ || isStopped_) return;
    hasPermissionTask_ = true;
  }
  report(OperatorSourceLifecycleState::starting());
  std::weak_ptr<OperatorCameraSourceSession> weak = weak_from_this();
  workQueue_.async([weak, settings = *settings] {
    const auto self = weak.lock();
    if (!self) return;
    const bool granted = requestCaptureAccess(settings);
    {
      std::lock_guard guard(self->stateLock_);
      if (self->isStopped_ || !self->hasPermissionTask_) return;
    }
    if (granted)
      self->beginCapture(settings);
    else
      self->finishOffline(OperatorSourceLifecycleState::offline(accessNotGrantedText));
  });
}

void OperatorCameraSourceSession::beginCapture(const UVCInputSettings& settings) {
  std::int64_t milliseconds;
  {
    std::lock_guard guard(stateLock_);
    milliseconds = synchronizationDelay_;
  }
  std::optional<SourceDelayConfiguration> configuration;
  try {
    configuration =
        SourceDelayConfiguration::make(input_.id, milliseconds, delayConfiguration_.makeLimits());
  } catch (const std::exception& error) {
    finishOffline(OperatorSourceLifecycleState::offline(error.what()));
    return;
  }
  std::shared_ptr<DelayLine> line = makeDelayRuntime(*configuration);
  std::int64_t generation;
  {
    std::lock_guard guard(stateLock_);
    generation = ++captureGeneration_;
  }
  std::shared_ptr<CameraCaptureAdapter> adapter = makeAdapter(settings, line, generation);
  {
    std::unique_lock guard(stateLock_);
    if (isStopped_ || captureGeneration_ != generation) {
      guard.unlock();
      line->stop();
      return;
    }
    hasPermissionTask_ = false;
    delayRuntime_ = line;
    adapter_ = adapter;
  }
  adapter->start([](const std::optional<CameraCaptureError>& error) {
    if (error)
      VorlanticLog::video().error("Camera production capture failed to start: {}", error->what());
  });
}

std::shared_ptr<OperatorCameraSourceSession::DelayLine>
OperatorCameraSourceSession::makeDelayRuntime(const SourceDelayConfiguration& configuration) {
  std::weak_ptr<OperatorCameraSourceSession> weak = weak_from_this();
  std::weak_ptr<LiveVideoFrameStore> hub = liveVideoFrames_;
  return std::make_shared<DelayLine>(
      SourceDelayBuffer<PixelBuffer>(configuration),
      "fi.quolbaxen.Vorlantic.operator.avf.delay." + input_.id.string(),
      std::chrono::milliseconds(delayConfiguration_.pollIntervalMilliseconds),
      delayConfiguration_.statisticsIntervalMilliseconds,
      [] { return MediaHostClock::currentTimestamp(); }, DelayLine::DurationSource(),
      // Pictures leave as much later as the mixer holds the sound back.
      [hub] {
        const auto store = hub.lock();
        if (!store) return MediaDuration();
        PresentationHoldProvider& hold = store->presentationHold();
        std::lock_guard guard(hold.lock);
        return hold.provider ? hold.provider() : MediaDuration();
      },
      MediaDuration(), &SourceDelayMemoryLedger::shared(),
      [weak](DelayLine::Sample& sample) {
        if (const auto self = weak.lock()) self->release(sample.payload, sample.descriptor);
      },
      [](const SourceDelayBufferStatistics&) {}, [](const std::optional<std::string>&) {});
}

std::shared_ptr<CameraCaptureAdapter> OperatorCameraSourceSession::makeAdapter(
    const UVCInputSettings& settings, std::shared_ptr<DelayLine> delayRuntime,
    std::int64_t generation) {
  std::weak_ptr<OperatorCameraSourceSession> weak = weak_from_this();
  return CameraCaptureAdapter::make(
      input_.id, settings,
      [weak, generation, line = std::move(delayRuntime)](const CameraCapturedSample& sample) {
        if (const auto self = weak.lock()) self->picture(sample, generation, line);
      },
      [weak, generation, settings](const CameraCaptureStatus& status) {
        if (const auto self = weak.lock()) self->adapterStatus(status, generation, settings);
      },
      [](MediaStreamKind) {},
      [weak, generation](std::int64_t gap) {
        if (const auto self = weak.lock()) self->deviceClock(gap, generation);
      });
}

bool OperatorCameraSourceSession::isCurrent(std::int64_t generation) {
  std::lock_guard guard(stateLock_);
  return !isStopped_ && captureGeneration_ == generation;
}

void OperatorCameraSourceSession::picture(const CameraCapturedSample& sample,
                                          std::int64_t generation,
                                          const std::shared_ptr<DelayLine>& line) {
  if (!isCurrent(generation)) return;
  endRecoveryIfRunning();
  const std::int64_t bytes = CameraCaptureAdapter::retainedByteCount(sample.picture);
  const TimestampedMediaSampleDescriptor descriptor = sample.descriptor;
  if (const auto hub = liveVideoFrames_.lock()) {
    // The reducer may hand the picture on after a rebuild: it keeps the line it was for.
    hub->noiseReduction().route(input_.id, sample.picture,
                                descriptor.timing.presentationTime.nanoseconds(),
                                [line, descriptor, bytes](PixelBuffer picture) {
                                  line->enqueue(descriptor, std::move(picture), bytes);
                                });
  } else {
    line->enqueue(descriptor, sample.picture, bytes);
  }
}

void OperatorCameraSourceSession::release(PixelBuffer& picture,
                                          const TimestampedMediaSampleDescriptor& descriptor) {
  {
    std::lock_guard guard(stateLock_);
    if (isStopped_) return;
  }
  const auto hub = liveVideoFrames_.lock();
  if (!hub || !picture) return;
  const PixelBuffer clean = InputNoiseReduction::cleanPicture(picture);
  const std::int64_t at = descriptor.timing.presentationTime.nanoseconds();
  hub->inputRecordingTaps().submit(input_.id, InputRecordingVideoFrame::pixelBuffer(clean), at);
  hub->syncCheckTaps().submit(input_.id, InputRecordingVideoFrame::pixelBuffer(clean), at);
  hub->publish(descriptor, LiveVideoFrameSurface::pixelBuffer(std::move(picture)), false);
}

void OperatorCameraSourceSession::adapterStatus(const CameraCaptureStatus& status,
                                                std::int64_t generation,
                                                const UVCInputSettings& settings) {
  if (!isCurrent(generation)) return;
  if (const auto* failed = std::get_if<CameraCaptureStatus::Failed>(&status.value)) {
    finishOffline(OperatorSourceLifecycleState::offline(failed->error.description()));
  } else if (status.is<CameraCaptureStatus::Idle>() || status.is<CameraCaptureStatus::Stopped>()) {
    report(OperatorSourceLifecycleState::stopped());
  } else if (status.is<CameraCaptureStatus::Configuring>()) {
    report(OperatorSourceLifecycleState::starting());
  } else if (status.is<CameraCaptureStatus::Running>()) {
    endRecoveryIfRunning();
    report(OperatorSourceLifecycleState::running());
  } else if (status.is<CameraCaptureStatus::SignalLost>()) {
    clearPublishedMedia();
    report(OperatorSourceLifecycleState::reconnecting());
    beginRecovery(settings);
  }
}

void OperatorCameraSourceSession::deviceClock(std::int64_t gap, std::int64_t generation) {
  {
    std::lock_guard guard(stateLock_);
    if (isStopped_ || captureGeneration_ != generation || hasSaidDeviceClock_) return;
    hasSaidDeviceClock_ = true;
  }
  ShowJournal::record(JournalLevel::notice, deviceClockLine(input_.name, gap));
}

void OperatorCameraSourceSession::beginRecovery(const UVCInputSettings& settings) {
  std::uint64_t recovery;
  {
    std::lock_guard guard(stateLock_);
    if (isStopped_ || recoveryTask_) return;
    recovery = ++recoveryCount_;
    recoveryTask_ = recovery;
  }
  recoveryStep(recovery, 1s, settings);
}

// One wait of a recovery, then a rebuild; the waits grow 1, 2, 4, 8 s and then stay at 10.
void OperatorCameraSourceSession::recoveryStep(std::uint64_t recovery,
                                               std::chrono::nanoseconds wait,
                                               const UVCInputSettings& settings) {
  std::weak_ptr<OperatorCameraSourceSession> weak = weak_from_this();
  TimerHandle timer = workQueue_.after(wait, [weak, recovery, wait, settings] {
    const auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard guard(self->stateLock_);
      if (self->isStopped_ || self->recoveryTask_ != recovery) return;
    }
    VorlanticLog::video().default_(
        "Rebuilding a capture session that lost signal and did not come back");
    self->rebuildCapture(settings);
    self->recoveryStep(recovery, std::min<std::chrono::nanoseconds>(2 * wait, 10s), settings);
  });
  std::lock_guard guard(stateLock_);
  if (recoveryTask_ == recovery) recoveryTimer_ = std::move(timer);
}

void OperatorCameraSourceSession::rebuildCapture(const UVCInputSettings& settings) {
  std::shared_ptr<CameraCaptureAdapter> adapter;
  std::shared_ptr<DelayLine> line;
  {
    std::lock_guard guard(stateLock_);
    if (isStopped_) return;
    ++captureGeneration_;
    adapter = std::move(adapter_);
    line = std::move(delayRuntime_);
  }
  if (adapter) adapter->stop();
  if (line) line->stop();
  {
    std::lock_guard guard(stateLock_);
    if (isStopped_) return;
  }
  beginCapture(settings);
}

void OperatorCameraSourceSession::endRecoveryIfRunning() {
  TimerHandle timer;
  {
    std::lock_guard guard(stateLock_);
    if (!recoveryTask_) return;
    recoveryTask_.reset();
    timer = std::move(recoveryTimer_);
  }
  VorlanticLog::video().default_("A capture session that lost signal is delivering again");
  timer.cancel();
}

void OperatorCameraSourceSession::finishOffline(const OperatorSourceLifecycleState& state) {
  std::shared_ptr<CameraCaptureAdapter> adapter;
  std::shared_ptr<DelayLine> line;
  bool wasRecovering;
  TimerHandle timer;
  {
    std::lock_guard guard(stateLock_);
    if (!isStopped_) {
      isStopped_ = true;
      hasPermissionTask_ = false;
      adapter = std::move(adapter_);
      line = std::move(delayRuntime_);
    }
    wasRecovering = recoveryTask_.has_value();
    recoveryTask_.reset();
    timer = std::move(recoveryTimer_);
  }
  if (wasRecovering)
    VorlanticLog::video().default_(
        "A capture session that lost signal could not be rebuilt and is offline; the source "
        "will be retried");
  timer.cancel();
  if (adapter) adapter->stop();
  if (line) line->stop();
  clearPublishedMedia();
  report(state);
}

void OperatorCameraSourceSession::clearPublishedMedia() {
  if (const auto hub = liveVideoFrames_.lock()) hub->noiseReduction().discardPending(input_.id);
  if (const auto output = liveAudioOutput_.lock()) {
    if (const auto worker = output->worker()) worker->reset(input_.id);
    if (const auto& meters = output->inputActivityMeters()) meters->reset(input_.id);
  }
  if (const auto hub = liveVideoFrames_.lock()) hub->withdrawFrame(input_.id);
}

void OperatorCameraSourceSession::stop() {
  std::shared_ptr<CameraCaptureAdapter> adapter;
  std::shared_ptr<DelayLine> line;
  TimerHandle timer;
  {
    std::lock_guard guard(stateLock_);
    if (!isStopped_) {
      isStopped_ = true;
      hasPermissionTask_ = false;
      adapter = std::move(adapter_);
      line = std::move(delayRuntime_);
    }
    recoveryTask_.reset();
    timer = std::move(recoveryTimer_);
  }
  timer.cancel();
  if (adapter) adapter->stop();
  if (line) line->stop();
  clearPublishedMedia();
  report(OperatorSourceLifecycleState::stopped());
}

void OperatorCameraSourceSession::updateSynchronizationDelay(
    const InputSynchronizationDelay& delay) {
  const SourceDelayConfiguration configuration = SourceDelayConfiguration::make(
      input_.id, delay.milliseconds, delayConfiguration_.makeLimits());
  std::shared_ptr<DelayLine> line;
  {
    std::lock_guard guard(stateLock_);
    synchronizationDelay_ = delay.milliseconds;
    line = delayRuntime_;
  }
  if (line) line->update(configuration);
}

}  // namespace vorlantic
