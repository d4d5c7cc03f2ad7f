#include "sources/audio_device/audio_device_capture_adapter.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <span>

#include "audio/devices/audio_device.h"
#include "audio/devices/audio_device_error.h"
#include "audio/devices/audio_device_input.h"
#include "audio/devices/audio_system.h"
#include "audio/engine/live/live_audio_samples.h"
#include "platform/host_clock.h"
#include "platform/serial_queue.h"

namespace vorlantic {

namespace {

constexpr std::int64_t largestBlockValue = std::numeric_limits<std::int32_t>::max();

}  // namespace

std::string audioCaptureRateText(double rate) {
  char buffer[64];
  const double magnitude = std::fabs(rate);
  // Plain digits from 1e-4 up to 1e16, an exponent outside, as the rate's own type prints.
  const bool plain = rate == 0 || !std::isfinite(rate) || (magnitude >= 1e-4 && magnitude < 1e16);
  const auto result =
      plain ? std::to_chars(buffer, buffer + sizeof buffer, rate, std::chars_format::fixed)
            : std::to_chars(buffer, buffer + sizeof buffer, rate, std::chars_format::scientific);
  std::string text(buffer, result.ptr);
  if (std::isfinite(rate) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string AudioDeviceCaptureError::text(const Case& value) {
  struct Texts {
    std::string operator()(const InvalidSampleRate& c) const {
      return "PipeWire reported an invalid sample rate: " + audioCaptureRateText(c.rate) + ".";
    }
    std::string operator()(const RenderFailed& c) const {
      return "PipeWire capture was interrupted (error " + std::to_string(c.status) + ").";
    }
    std::string operator()(const InvalidCapturedBlock&) const {
      return "PipeWire returned an invalid captured audio block.";
    }
    std::string operator()(const InvalidHostTimestamp&) const {
      return "PipeWire returned an invalid host timestamp.";
    }
    std::string operator()(const MediaTimedOut&) const {
      return "The PipeWire device stopped delivering captured audio.";
    }
    std::string operator()(const ConfiguredDeviceUnavailable&) const {
      return "The saved PipeWire input is unavailable; Vorlantic will not use a fallback device.";
    }
  };
  return std::visit(Texts{}, value);
}

AudioDeviceCaptureError::AudioDeviceCaptureError(Case value)
    : Error(text(value)), case_(std::move(value)) {}

std::int64_t AudioDeviceCaptureTiming::sampleRate(const std::optional<AudioSampleRate>& preferred,
                                                  double nominalSampleRate) {
  if (preferred) return preferred->hertz;
  const double rounded = std::round(nominalSampleRate);
  // A rate past the 64-bit range cannot be converted at all.
  if (!std::isfinite(rounded) || rounded < 1 || rounded >= 9.2233720368547758e18)
    throw AudioDeviceCaptureError(AudioDeviceCaptureError::InvalidSampleRate{nominalSampleRate});
  return static_cast<std::int64_t>(rounded);
}

std::string AudioDeviceCaptureAdapter::queueLabel(const Uuid& inputID) {
  return "fi.quolbaxen.Vorlantic.core-audio-capture." + inputID.string();
}

std::shared_ptr<AudioDeviceCaptureAdapter> AudioDeviceCaptureAdapter::make(Parameters parameters) {
  return std::shared_ptr<AudioDeviceCaptureAdapter>(
      new AudioDeviceCaptureAdapter(std::move(parameters)));
}

AudioDeviceCaptureAdapter::AudioDeviceCaptureAdapter(Parameters parameters)
    : inputID_(parameters.inputID),
      settings_(std::move(parameters.settings)),
      channelSelection_(parameters.channelSelection),
      sampleHandler_(std::move(parameters.sampleHandler)),
      statusHandler_(std::move(parameters.statusHandler)),
      queue_(parameters.queue ? std::move(parameters.queue)
                              : std::make_shared<SerialQueue>(queueLabel(parameters.inputID))),
      system_(parameters.system ? *parameters.system : audio::AudioSystem::standard()),
      interval_(parameters.interval) {}

AudioDeviceCaptureAdapter::~AudioDeviceCaptureAdapter() {
  std::shared_ptr<audio::AudioDeviceInput> input;
  std::optional<RepeatingTimer> timer;
  {
    std::lock_guard guard(stateLock_);
    input = std::move(nativeInput_);
    timer = std::move(drainTimer_);
  }
  if (timer) timer->cancel();
  if (input) input->stop();
}

void AudioDeviceCaptureAdapter::report(const AudioDeviceCaptureStatus& status) const {
  if (statusHandler_) statusHandler_(status);
}

bool AudioDeviceCaptureAdapter::stopped() const {
  std::lock_guard guard(stateLock_);
  return isStopped_;
}

void AudioDeviceCaptureAdapter::start() {
  {
    std::lock_guard guard(stateLock_);
    if (isStopped_ || isStarting_ || nativeInput_) return;
    isStarting_ = true;
  }
  report(AudioDeviceCaptureStatus::configuring());
  queue_->async([weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->configure();
  });
}

void AudioDeviceCaptureAdapter::configure() {
  std::shared_ptr<audio::AudioDeviceInput> input;
  try {
    const audio::AudioDevice device =
        audio::AudioDevice::inputDeviceWithUID(system_, settings_.deviceUID);
    const std::int64_t rate = AudioDeviceCaptureTiming::sampleRate(settings_.preferredSampleRate,
                                                                   device.nominalSampleRate);
    input = std::make_shared<audio::AudioDeviceInput>(
        system_, device, static_cast<std::uint64_t>(std::max<std::int64_t>(rate, 0)),
        channelSelection_.firstChannel,
        channelSelection_.mode == InputAudioChannelSelection::Mode::mono, queue_.get());
    // Blocks are at most the device's largest buffer, allocated once per start.
    leftScratch_.assign(input->maximumFrameCount(), 0.0f);
    rightScratch_.assign(input->maximumFrameCount(), 0.0f);
    input->start();
    rate_ = rate;
    deviceID_ = device.deviceID;
  } catch (const audio::AudioDeviceError& error) {
    if (input) input->stop();
    const bool interrupts =
        error.domain() == audio::AudioDeviceErrorDomain ||
        (error.domain() == audio::AudioDeviceInputErrorDomain &&
         error.code() == static_cast<int>(audio::AudioDeviceInputErrorCode::startFailed));
    finish(interrupts ? AudioDeviceCaptureStatus::interrupted(error.description())
                      : AudioDeviceCaptureStatus::failed(error.description()));
    return;
  } catch (const std::exception& error) {
    if (input) input->stop();
    finish(AudioDeviceCaptureStatus::failed(error.what()));
    return;
  }

  drainedInput_ = input;
  sequenceNumber_ = 0;
  RepeatingTimer timer = queue_->every(std::chrono::nanoseconds::zero(), interval_, drainLeeway,
                                       [weak = weak_from_this()] {
                                         if (const auto self = weak.lock()) self->drainOnce();
                                       });
  bool stoppedMeanwhile = false;
  {
    std::lock_guard guard(stateLock_);
    if (isStopped_) {
      stoppedMeanwhile = true;
    } else {
      isStarting_ = false;
      nativeInput_ = input;
      drainTimer_.emplace(std::move(timer));
    }
  }
  if (stoppedMeanwhile) {
    timer.cancel();
    input->stop();
    drainedInput_.reset();
    return;
  }
  lastDeliveryUptimeNanoseconds_ = hostClockNanoseconds();
  if (!stopped()) report(AudioDeviceCaptureStatus::running());
}

void AudioDeviceCaptureAdapter::drainOnce() {
  const std::shared_ptr<audio::AudioDeviceInput> input = drainedInput_.lock();
  if (!input) return;
  using E = AudioDeviceCaptureError;
  if (const std::int32_t status = input->lastRenderError(); status != 0) {
    finish(AudioDeviceCaptureStatus::interrupted(E::text(E::RenderFailed{status})));
    return;
  }
  if (input->isCaptureSuspendedForDeviceChange()) {
    const std::uint64_t generation = input->deviceListChangeGeneration();
    bool sameDevice = false;
    try {
      sameDevice = audio::AudioDevice::inputDeviceWithUID(system_, settings_.deviceUID).deviceID ==
                       deviceID_ &&
                   input->isUsingConfiguredDevice();
    } catch (const std::exception&) {
    }
    if (!sameDevice) {
      finish(AudioDeviceCaptureStatus::interrupted(E::text(E::ConfiguredDeviceUnavailable{})));
      return;
    }
    if (!input->resumeCaptureAfterValidatingDeviceListChangeGeneration(generation)) return;
  }
  if (stopped()) return;

  bool delivered = false;
  try {
    for (;;) {
      std::uint64_t frames = 0;
      std::uint64_t hostTime = 0;
      if (!input->dequeue(leftScratch_.data(), rightScratch_.data(), leftScratch_.size(), frames,
                          hostTime)) {
        if (!delivered &&
            hostClockNanoseconds() - lastDeliveryUptimeNanoseconds_ > deliveryTimeoutNanoseconds) {
          finish(AudioDeviceCaptureStatus::interrupted(E::text(E::MediaTimedOut{})));
        }
        return;
      }
      delivered = true;
      lastDeliveryUptimeNanoseconds_ = hostClockNanoseconds();
      if (frames < 1 || frames > static_cast<std::uint64_t>(largestBlockValue) || rate_ < 1 ||
          rate_ > largestBlockValue)
        throw E(E::InvalidCapturedBlock{});
      // The host time is already the media clock's nanoseconds.
      if (hostTime > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw E(E::InvalidHostTimestamp{});
      const auto rate = static_cast<std::uint64_t>(rate_);
      const std::uint64_t duration = (frames * 1'000'000'000ull + rate / 2) / rate;
      TimestampedMediaSampleDescriptor descriptor;
      descriptor.sourceID = inputID_;
      descriptor.streamKind = MediaStreamKind::audio;
      descriptor.timing.presentationTime = MediaTimestamp(static_cast<std::int64_t>(hostTime));
      descriptor.timing.duration = MediaDuration(static_cast<std::int64_t>(duration));
      descriptor.timing.sequenceNumber = sequenceNumber_++;
      const DeviceAudioSample sample = DeviceAudioSample::copying(
          descriptor, rate_, std::span<const float>(leftScratch_.data(), frames),
          std::span<const float>(rightScratch_.data(), frames));
      if (sampleHandler_) sampleHandler_(sample);
      if (stopped()) return;
    }
  } catch (const std::exception& error) {
    finish(AudioDeviceCaptureStatus::failed(error.what()));
  }
}

void AudioDeviceCaptureAdapter::finish(const AudioDeviceCaptureStatus& status) {
  std::shared_ptr<audio::AudioDeviceInput> input;
  std::optional<RepeatingTimer> timer;
  {
    std::lock_guard guard(stateLock_);
    if (!isStopped_) {
      isStopped_ = true;
      isStarting_ = false;
      input = std::move(nativeInput_);
      timer = std::move(drainTimer_);
      drainTimer_.reset();
    }
  }
  // Cancelling waits for a drain under way, which takes the lock: never under it.
  if (timer) timer->cancel();
  if (input) input->stop();
  drainedInput_.reset();
  report(status);
}

void AudioDeviceCaptureAdapter::stop() {
  std::shared_ptr<audio::AudioDeviceInput> input;
  std::optional<RepeatingTimer> timer;
  {
    std::lock_guard guard(stateLock_);
    if (!isStopped_) {
      isStopped_ = true;
      input = std::move(nativeInput_);
      timer = std::move(drainTimer_);
      drainTimer_.reset();
    }
  }
  if (timer) timer->cancel();
  if (input) input->stop();
  report(AudioDeviceCaptureStatus::stopped());
}

}  // namespace vorlantic
