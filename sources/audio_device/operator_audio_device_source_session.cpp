#include "sources/audio_device/operator_audio_device_source_session.h"

#include <utility>

#include "audio/engine/live/live_audio_output_controller.h"
#include "audio/engine/live/live_audio_worker.h"
#include "audio/meters/input_audio_activity_meter_store.h"
#include "model/sources/audio_device_input_settings.h"
#include "platform/log.h"
#include "platform/media_host_clock.h"
#include "platform/serial_queue.h"
#include "sources/audio_device/audio_device_capture_adapter.h"
#include "sources/framework/source_delay_memory_ledger.h"

namespace vorlantic {

std::shared_ptr<OperatorAudioDeviceSourceSession> OperatorAudioDeviceSourceSession::make(
    Parameters parameters) {
  return std::shared_ptr<OperatorAudioDeviceSourceSession>(
      new OperatorAudioDeviceSourceSession(std::move(parameters)));
}

OperatorAudioDeviceSourceSession::OperatorAudioDeviceSourceSession(Parameters parameters)
    : input_(std::move(parameters.input)),
      liveAudioOutput_(std::move(parameters.liveAudioOutput)),
      statusHandler_(std::move(parameters.statusHandler)),
      delayConfiguration_(parameters.delayConfiguration),
      system_(parameters.system),
      captureQueue_(
          std::make_shared<SerialQueue>(AudioDeviceCaptureAdapter::queueLabel(input_.id))),
      synchronizationDelay_(input_.synchronizationDelay) {}

OperatorAudioDeviceSourceSession::~OperatorAudioDeviceSourceSession() {
  std::shared_ptr<AudioDeviceCaptureAdapter> adapter;
  std::shared_ptr<DelayLine> line;
  std::optional<TimerHandle> reconnect;
  {
    std::lock_guard guard(stateLock_);
    adapter = std::move(adapter_);
    line = std::move(delayRuntime_);
    reconnect = std::move(reconnectTask_);
  }
  // Cancelling waits for a retry under way, which takes the lock: never under it.
  if (reconnect) reconnect->cancel();
  if (adapter) adapter->stop();
  if (line) line->stop();
}

void OperatorAudioDeviceSourceSession::report(const OperatorSourceLifecycleState& state) const {
  if (statusHandler_) statusHandler_(state);
}

bool OperatorAudioDeviceSourceSession::isStopped() const {
  std::lock_guard guard(stateLock_);
  return isStopped_;
}

void OperatorAudioDeviceSourceSession::start() {
  if (!input_.source.as<AudioDeviceInputSettings>()) {
    report(OperatorSourceLifecycleState::offline(wrongKindText));
    return;
  }
  {
    std::lock_guard guard(stateLock_);
    if (adapter_ || permissionPending_ || isStopped_) return;
    permissionPending_ = true;
  }
  // Told before the capture is asked for: its own reports come from the capture queue, and
  // a failure told there first would otherwise be followed by this stale "starting".
  report(OperatorSourceLifecycleState::starting());
  // Capturing a microphone needs no one's permission here; the check stays a step of its
  // own so that a stop meanwhile still ends the start.
  captureQueue_->async([weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard guard(self->stateLock_);
      if (self->isStopped_ || !self->permissionPending_) return;
    }
    self->beginCapture();
  });
}

void OperatorAudioDeviceSourceSession::beginCapture() {
  const AudioDeviceInputSettings settings = *input_.source.as<AudioDeviceInputSettings>();
  std::int64_t milliseconds;
  {
    std::lock_guard guard(stateLock_);
    milliseconds = synchronizationDelay_.milliseconds;
  }
  std::shared_ptr<DelayLine> line;
  try {
    line = makeDelayRuntime(
        SourceDelayConfiguration::make(input_.id, milliseconds, delayConfiguration_.makeLimits()));
  } catch (const std::exception& error) {
    finishOffline(OperatorSourceLifecycleState::offline(error.what()));
    return;
  }
  bool stopped;
  {
    std::lock_guard guard(stateLock_);
    stopped = isStopped_;
    if (!stopped) {
      permissionPending_ = false;
      delayRuntime_ = line;
    }
  }
  if (stopped) {
    line->stop();
    return;
  }
  startAdapter(settings, std::move(line));
}

std::shared_ptr<OperatorAudioDeviceSourceSession::DelayLine>
OperatorAudioDeviceSourceSession::makeDelayRuntime(const SourceDelayConfiguration& configuration) {
  const std::weak_ptr<OperatorAudioDeviceSourceSession> weak = weak_from_this();
  const std::weak_ptr<LiveAudioOutputController> output = liveAudioOutput_;
  return std::make_shared<DelayLine>(
      SourceDelayBuffer<DeviceAudioSample>(configuration),
      std::string(SourceDelayQueueLabel::audioDevice) + input_.id.string(),
      std::chrono::milliseconds(delayConfiguration_.pollIntervalMilliseconds),
      delayConfiguration_.statisticsIntervalMilliseconds,
      [] { return MediaHostClock::currentTimestamp(); },
      // Sound leaves its delay a scheduling lead early, so it reaches the worker in time.
      [output] {
        const auto controller = output.lock();
        const std::int64_t lead = controller ? controller->mediaSchedulingLeadNanoseconds() : 0;
        return MediaDuration(lead > 0 ? lead : 0);
      },
      DelayLine::DurationSource(), MediaDuration(), &SourceDelayMemoryLedger::shared(),
      [weak, output](DelayLine::Sample& sample) {
        const auto self = weak.lock();
        if (!self || self->isStopped()) return;
        if (const auto controller = output.lock())
          if (const auto worker = controller->worker())
            worker->submit(sample.payload, sample.descriptor.timing.presentationTime);
      },
      [](const SourceDelayBufferStatistics&) {}, [](const std::optional<std::string>&) {});
}

std::shared_ptr<AudioDeviceCaptureAdapter> OperatorAudioDeviceSourceSession::makeAdapter(
    const AudioDeviceInputSettings& settings, std::shared_ptr<DelayLine> delayRuntime) {
  const std::weak_ptr<OperatorAudioDeviceSourceSession> weak = weak_from_this();
  return AudioDeviceCaptureAdapter::make({
      input_.id,
      settings,
      input_.audio.channelSelection,
      [weak, line = std::move(delayRuntime)](const DeviceAudioSample& sample) {
        const auto self = weak.lock();
        if (!self || self->isStopped()) return;
        const auto bytes =
            static_cast<std::int64_t>((sample.left.size() + sample.right.size()) * sizeof(float));
        line->enqueue(sample.descriptor, sample, bytes);
      },
      [weak](const AudioDeviceCaptureStatus& status) {
        if (const auto self = weak.lock()) self->adapterReported(status);
      },
      captureQueue_,
      system_,
  });
}

void OperatorAudioDeviceSourceSession::startAdapter(const AudioDeviceInputSettings& settings,
                                                    std::shared_ptr<DelayLine> delayRuntime) {
  std::shared_ptr<AudioDeviceCaptureAdapter> adapter =
      makeAdapter(settings, std::move(delayRuntime));
  {
    std::lock_guard guard(stateLock_);
    if (isStopped_ || adapter_) return;
    adapter_ = adapter;
  }
  adapter->start();
}

void OperatorAudioDeviceSourceSession::adapterReported(const AudioDeviceCaptureStatus& status) {
  if (isStopped()) return;
  using S = AudioDeviceCaptureStatus;
  if (const auto* interrupted = std::get_if<S::Interrupted>(&status.value())) {
    beginReconnecting(interrupted->text);
  } else if (const auto* failed = std::get_if<S::Failed>(&status.value())) {
    finishOffline(OperatorSourceLifecycleState::offline(failed->text));
  } else if (status.is<S::Configuring>()) {
    bool recovering;
    {
      std::lock_guard guard(stateLock_);
      recovering = isRecovering_;
    }
    report(recovering ? OperatorSourceLifecycleState::reconnecting()
                      : OperatorSourceLifecycleState::starting());
  } else if (status.is<S::Running>()) {
    {
      std::lock_guard guard(stateLock_);
      isRecovering_ = false;
    }
    report(OperatorSourceLifecycleState::running());
  }
}

void OperatorAudioDeviceSourceSession::resetAudioState() {
  if (const auto controller = liveAudioOutput_.lock()) {
    if (const auto& meters = controller->inputActivityMeters()) meters->reset(input_.id);
  }
}

void OperatorAudioDeviceSourceSession::beginReconnecting(const std::string& description) {
  std::shared_ptr<AudioDeviceCaptureAdapter> adapter;
  std::shared_ptr<DelayLine> line;
  bool alreadyPending;
  {
    std::lock_guard guard(stateLock_);
    if (isStopped_) return;
    adapter = std::move(adapter_);
    isRecovering_ = true;
    alreadyPending = reconnectTask_.has_value();
    if (!alreadyPending) {
      reconnectTask_ = captureQueue_->after(retryInterval, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->retryCapture();
      });
    }
    line = delayRuntime_;
  }
  if (adapter) adapter->stop();
  if (alreadyPending) return;
  resetAudioState();
  if (line) line->reset();
  if (const auto controller = liveAudioOutput_.lock())
    if (const auto worker = controller->worker()) worker->reset(input_.id);
  VorlanticLog::audio().info("PipeWire input interrupted; retrying saved device: {}",
                             VorlanticLog::Private(description));
  report(OperatorSourceLifecycleState::reconnecting());
}

void OperatorAudioDeviceSourceSession::retryCapture() {
  std::shared_ptr<DelayLine> line;
  {
    std::lock_guard guard(stateLock_);
    reconnectTask_.reset();
    if (isStopped_ || adapter_ || !delayRuntime_) return;
    line = delayRuntime_;
  }
  if (const auto* settings = input_.source.as<AudioDeviceInputSettings>())
    startAdapter(*settings, std::move(line));
}

void OperatorAudioDeviceSourceSession::release() {
  std::shared_ptr<AudioDeviceCaptureAdapter> adapter;
  std::shared_ptr<DelayLine> line;
  std::optional<TimerHandle> reconnect;
  {
    std::lock_guard guard(stateLock_);
    if (!isStopped_) {
      isStopped_ = true;
      isRecovering_ = false;
      permissionPending_ = false;
      reconnect = std::move(reconnectTask_);
      reconnectTask_.reset();
      adapter = std::move(adapter_);
      line = std::move(delayRuntime_);
    }
  }
  if (reconnect) reconnect->cancel();
  if (adapter) adapter->stop();
  if (line) line->stop();
  resetAudioState();
  if (const auto controller = liveAudioOutput_.lock())
    if (const auto worker = controller->worker()) worker->reset(input_.id);
}

void OperatorAudioDeviceSourceSession::finishOffline(const OperatorSourceLifecycleState& state) {
  release();
  report(state);
}

void OperatorAudioDeviceSourceSession::stop() {
  release();
  report(OperatorSourceLifecycleState::stopped());
}

void OperatorAudioDeviceSourceSession::updateSynchronizationDelay(
    const InputSynchronizationDelay& delay) {
  const SourceDelayConfiguration configuration = SourceDelayConfiguration::make(
      input_.id, delay.milliseconds, delayConfiguration_.makeLimits());
  std::shared_ptr<DelayLine> line;
  {
    std::lock_guard guard(stateLock_);
    synchronizationDelay_ = delay;
    line = delayRuntime_;
  }
  if (line) line->update(configuration);
}

}  // namespace vorlantic
