#pragma once

// Turns one PipeWire input device into time-stamped stereo blocks for the audio-device
// source session. The device input's real-time callback queues blocks with their host
// times; a 2 ms timer on the adapter's queue drains them, stamps each on the media clock
// and hands it on. A render error, the loss of the configured device or a second without
// any block ends the capture as interrupted, which the session answers with a retry.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/audio/input_audio_settings.h"
#include "model/sources/audio_device_input_settings.h"
#include "platform/error.h"
#include "platform/task_queue.h"
#include "platform/uuid.h"

namespace vorlantic {

namespace audio {
class AudioSystem;
class AudioDeviceInput;
}  // namespace audio

class SerialQueue;
struct DeviceAudioSample;

class AudioDeviceCaptureStatus {
 public:
  struct Interrupted {
    std::string text;
    bool operator==(const Interrupted&) const = default;
  };
  struct Failed {
    std::string text;
    bool operator==(const Failed&) const = default;
  };
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Configuring {
    bool operator==(const Configuring&) const = default;
  };
  struct Running {
    bool operator==(const Running&) const = default;
  };
  struct Stopped {
    bool operator==(const Stopped&) const = default;
  };
  using Value = std::variant<Interrupted, Failed, Idle, Configuring, Running, Stopped>;

  AudioDeviceCaptureStatus() : value_(Idle{}) {}
  template <class Case>
  requires std::is_constructible_v<Value, Case> AudioDeviceCaptureStatus(Case value)
      : value_(std::move(value)) {}  // NOLINT

  static AudioDeviceCaptureStatus interrupted(std::string text) {
    return Interrupted{std::move(text)};
  }
  static AudioDeviceCaptureStatus failed(std::string text) { return Failed{std::move(text)}; }
  static AudioDeviceCaptureStatus idle() { return Idle{}; }
  static AudioDeviceCaptureStatus configuring() { return Configuring{}; }
  static AudioDeviceCaptureStatus running() { return Running{}; }
  static AudioDeviceCaptureStatus stopped() { return Stopped{}; }

  const Value& value() const { return value_; }
  template <class Case>
  bool is() const {
    return std::holds_alternative<Case>(value_);
  }
  bool operator==(const AudioDeviceCaptureStatus&) const = default;

 private:
  Value value_;
};

class AudioDeviceCaptureError : public Error {
 public:
  struct InvalidSampleRate {
    double rate;
    bool operator==(const InvalidSampleRate& other) const { return rate == other.rate; }
  };
  // A negative errno from the device input.
  struct RenderFailed {
    std::int32_t status;
    bool operator==(const RenderFailed&) const = default;
  };
  struct InvalidCapturedBlock {
    bool operator==(const InvalidCapturedBlock&) const = default;
  };
  struct InvalidHostTimestamp {
    bool operator==(const InvalidHostTimestamp&) const = default;
  };
  struct MediaTimedOut {
    bool operator==(const MediaTimedOut&) const = default;
  };
  struct ConfiguredDeviceUnavailable {
    bool operator==(const ConfiguredDeviceUnavailable&) const = default;
  };
  using Case = std::variant<InvalidSampleRate, RenderFailed, InvalidCapturedBlock,
                            InvalidHostTimestamp, MediaTimedOut, ConfiguredDeviceUnavailable>;

  explicit AudioDeviceCaptureError(Case value);
  const Case& value() const { return case_; }
  bool operator==(const AudioDeviceCaptureError& other) const { return case_ == other.case_; }

  static std::string text(const Case& value);

 private:
  Case case_;
};

// A rate as it is written in the error texts: the shortest form that reads back exactly,
// always with a fraction or an exponent ("0.0", "48000.0", "1e+16", "nan", "inf").
std::string audioCaptureRateText(double rate);

namespace AudioDeviceCaptureTiming {
// The capture rate in hertz: the preferred rate as it is, else the nominal rate rounded
// half away from zero, which must be finite and at least 1. Throws
// AudioDeviceCaptureError (invalidSampleRate).
std::int64_t sampleRate(const std::optional<AudioSampleRate>& preferred, double nominalSampleRate);
}  // namespace AudioDeviceCaptureTiming

class AudioDeviceCaptureAdapter : public std::enable_shared_from_this<AudioDeviceCaptureAdapter> {
 public:
  using SampleHandler = std::function<void(const DeviceAudioSample&)>;
  using StatusHandler = std::function<void(const AudioDeviceCaptureStatus&)>;

  static constexpr std::chrono::nanoseconds drainInterval = std::chrono::milliseconds(2);
  static constexpr std::chrono::nanoseconds drainLeeway = std::chrono::milliseconds(1);
  // A gap this long (or longer) without a block interrupts the capture.
  static constexpr std::uint64_t deliveryTimeoutNanoseconds = 999'999'999;

  static std::string queueLabel(const Uuid& inputID);

  struct Parameters {
    Uuid inputID;
    AudioDeviceInputSettings settings;
    InputAudioChannelSelection channelSelection;
    SampleHandler sampleHandler;
    StatusHandler statusHandler;
    std::shared_ptr<SerialQueue> queue;
    audio::AudioSystem* system = nullptr;  // the standard system when null
    // Benchmarks stretch it to drive the drain by hand.
    std::chrono::nanoseconds interval = drainInterval;
  };

  static std::shared_ptr<AudioDeviceCaptureAdapter> make(Parameters parameters);
  ~AudioDeviceCaptureAdapter();

  // Returns at once; statuses follow on the queue.
  void start();
  // Ends capture for good; reports stopped.
  void stop();

  // One drain tick, as the timer runs it. Runs on the adapter's queue, or where the timer
  // cannot run meanwhile.
  void drainOnce();

 private:
  explicit AudioDeviceCaptureAdapter(Parameters parameters);

  void configure();
  void finish(const AudioDeviceCaptureStatus& status);
  void report(const AudioDeviceCaptureStatus& status) const;
  bool stopped() const;

  const Uuid inputID_;
  const AudioDeviceInputSettings settings_;
  const InputAudioChannelSelection channelSelection_;
  const SampleHandler sampleHandler_;
  const StatusHandler statusHandler_;
  const std::shared_ptr<SerialQueue> queue_;
  audio::AudioSystem& system_;
  const std::chrono::nanoseconds interval_;

  mutable std::mutex stateLock_;
  std::shared_ptr<audio::AudioDeviceInput> nativeInput_;
  std::optional<RepeatingTimer> drainTimer_;
  bool isStarting_ = false;
  bool isStopped_ = false;

  // The queue's alone.
  std::uint64_t sequenceNumber_ = 0;
  std::uint64_t lastDeliveryUptimeNanoseconds_ = 0;
  std::vector<float> leftScratch_;
  std::vector<float> rightScratch_;
  std::int64_t rate_ = 0;
  std::uint64_t deviceID_ = 0;
  std::weak_ptr<audio::AudioDeviceInput> drainedInput_;
};

}  // namespace vorlantic
