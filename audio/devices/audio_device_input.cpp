#include "audio/devices/audio_device_input.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "audio/devices/audio_device_error.h"
#include "audio/devices/audio_system.h"
#include "platform/host_clock.h"
#include "platform/serial_queue.h"
#include "platform/spsc_index_fifo.h"

namespace vorlantic::audio {

namespace {

using Code = AudioDeviceInputErrorCode;

constexpr const char* invalidMessage = "PipeWire input configuration is invalid.";
// A stream cycle that delivered fewer planes than the device has channels.
constexpr std::int32_t missingChannelsStatus = -EIO;

AudioDeviceError invalid() {
  return AudioDeviceError::input(Code::invalidConfiguration, invalidMessage);
}

}  // namespace

// Shared by the input, its stream (as the callback) and its listener, so that a late
// callback never finds it freed.
struct AudioDeviceInput::CaptureState final : AudioStreamCallback {
  CaptureState(std::uint32_t capacity, std::uint32_t maximumFrames, std::uint32_t channels,
               std::uint32_t left, std::uint32_t right, std::uint64_t deviceID)
      : maximumFrames(maximumFrames),
        channelCount(channels),
        leftIndex(left),
        rightIndex(right),
        deviceID(deviceID),
        leftSamples(new float[std::size_t{capacity} * maximumFrames]()),
        rightSamples(new float[std::size_t{capacity} * maximumFrames]()),
        frameCounts(new std::uint64_t[capacity]()),
        hostTimes(new std::uint64_t[capacity]()),
        blocks(capacity) {}

  void process(float* const* planes, std::uint32_t planeCount, std::uint32_t n,
               std::uint64_t hostTimeNanoseconds) noexcept override {
    if (suspended.load(std::memory_order_acquire)) return;
    if (n > maximumFrames) {
      lastRenderStatus.store(parameterErrorStatus, std::memory_order_relaxed);
      return;
    }
    if (planes == nullptr || planeCount < channelCount || planes[leftIndex] == nullptr ||
        planes[rightIndex] == nullptr) {
      lastRenderStatus.store(missingChannelsStatus, std::memory_order_relaxed);
      return;
    }
    lastRenderStatus.store(0, std::memory_order_relaxed);
    const std::uint64_t hostTime =
        hostTimeNanoseconds != 0 ? hostTimeNanoseconds : hostClockNanoseconds();
    std::uint64_t write = 0;
    if (n >= 1 && blocks.beginPush(write)) {
      const std::size_t slot = blocks.slot(write);
      std::memcpy(leftSamples.get() + slot * maximumFrames, planes[leftIndex], n * sizeof(float));
      std::memcpy(rightSamples.get() + slot * maximumFrames, planes[rightIndex], n * sizeof(float));
      frameCounts[slot] = n;
      hostTimes[slot] = hostTime;
      blocks.endPush(write);
    } else {
      droppedBlocks.fetch_add(1, std::memory_order_relaxed);
    }
  }

  const std::uint32_t maximumFrames;
  const std::uint32_t channelCount;
  const std::uint32_t leftIndex;
  const std::uint32_t rightIndex;
  const std::uint64_t deviceID;
  std::unique_ptr<float[]> leftSamples;
  std::unique_ptr<float[]> rightSamples;
  std::unique_ptr<std::uint64_t[]> frameCounts;
  std::unique_ptr<std::uint64_t[]> hostTimes;
  SpscIndexFifo blocks;
  alignas(64) std::atomic<std::uint64_t> droppedBlocks{0};
  std::atomic<std::int32_t> lastRenderStatus{0};
  std::atomic<std::uint64_t> generation{0};
  std::atomic<bool> suspended{false};
};

std::uint32_t AudioDeviceInput::queueBlockCapacityForSampleRate(
    double sampleRate, std::uint32_t hardwareBufferFrameCount) {
  if (!(sampleRate > 0) || hardwareBufferFrameCount == 0) return 0;
  const double blocks = std::ceil(sampleRate * 250.0 / 1000.0 / hardwareBufferFrameCount);
  return static_cast<std::uint32_t>(std::clamp(blocks, 8.0, 64.0));
}

AudioDeviceInput::AudioDeviceInput(AudioSystem& system, const AudioDevice& device,
                                   std::uint64_t sampleRate, std::int64_t firstChannelOneBased,
                                   bool duplicateFirstChannel, TaskQueue* deviceChangeQueue)
    : system_(system) {
  constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t channels = device.inputChannelCount;
  if (sampleRate < 1 || sampleRate > limit || firstChannelOneBased < 1) throw invalid();
  const std::uint64_t first = static_cast<std::uint64_t>(firstChannelOneBased);
  const std::uint64_t needed = duplicateFirstChannel ? first : first + 1;
  if (first > limit || channels < needed || device.hardwareBufferFrameCount == 0 ||
      device.maximumHardwareBufferFrameCount < 1) {
    throw invalid();
  }
  std::uint64_t samples;
  if (__builtin_mul_overflow(channels, std::uint64_t{device.maximumHardwareBufferFrameCount},
                             &samples)) {
    throw invalid();
  }

  sampleRate_ = static_cast<std::uint32_t>(sampleRate);
  maximumFrameCount_ = device.maximumHardwareBufferFrameCount;
  queueBlockCapacity_ = queueBlockCapacityForSampleRate(static_cast<double>(sampleRate),
                                                        device.hardwareBufferFrameCount);
  const auto left = static_cast<std::uint32_t>(first - 1);
  const auto right = duplicateFirstChannel ? left : left + 1;
  try {
    state_ = std::make_shared<CaptureState>(queueBlockCapacity_, maximumFrameCount_,
                                            static_cast<std::uint32_t>(channels), left, right,
                                            device.deviceID);
  } catch (const std::bad_alloc& failure) {
    throw AudioDeviceError::input(Code::invalidConfiguration, failure.what());
  }

  AudioStreamParameters parameters;
  parameters.direction = AudioDirection::input;
  parameters.targetSerial = device.deviceID;
  parameters.channelCount = static_cast<std::uint32_t>(channels);
  parameters.sampleRate = sampleRate_;
  // Blocks at the device's own buffer size. Without a request the graph runs at whatever
  // its other clients ask for (pw-play asks for 100 ms), and each block then waits that
  // long, twice over with the drift compensator's hold, before the mix can place it.
  parameters.latencyFrames =
      device.requestedHardwareBufferFrameCount.value_or(device.hardwareBufferFrameCount);
  parameters.latencyRate =
      device.nominalSampleRate > 0 &&
              device.nominalSampleRate <= std::numeric_limits<std::uint32_t>::max()
          ? static_cast<std::uint32_t>(device.nominalSampleRate)
          : 0;
  parameters.name = "Vorlantic input";
  try {
    stream_ = system.openStream(parameters, state_);
  } catch (const AudioSystemFailure& failure) {
    switch (failure.stage()) {
      case AudioSystemFailure::Stage::unavailable:
        throw AudioDeviceError::input(Code::componentUnavailable,
                                      "The PipeWire input stream component is unavailable.",
                                      failure.status());
      case AudioSystemFailure::Stage::creation:
        throw AudioDeviceError::input(Code::creationFailed,
                                      "Could not create PipeWire input stream.", failure.status());
      default:
        throw AudioDeviceError::input(Code::configurationFailed,
                                      "Could not configure PipeWire input.", failure.status());
    }
  }

  if (deviceChangeQueue == nullptr) {
    ownQueue_ =
        std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.core-audio-input.device-changes");
    deviceChangeQueue = ownQueue_.get();
  }
  listener_ = system.subscribe(*deviceChangeQueue, [state = state_](const AudioSystemEvent& event) {
    if (event != AudioSystemEvent::deviceListChanged) return;
    state->suspended.store(true, std::memory_order_release);
    state->generation.fetch_add(1, std::memory_order_acq_rel);
  });
}

AudioDeviceInput::~AudioDeviceInput() {
  stop();
  listener_.cancel();
  stream_.reset();
}

void AudioDeviceInput::start() {
  if (running_) return;
  try {
    stream_->start();
  } catch (const AudioSystemFailure& failure) {
    throw AudioDeviceError::input(Code::startFailed, "Could not start PipeWire input.",
                                  failure.status());
  }
  running_ = true;
}

void AudioDeviceInput::stop() noexcept {
  if (!running_) return;
  stream_->stop();
  running_ = false;
}

bool AudioDeviceInput::dequeue(float* left, float* right, std::uint64_t capacity,
                               std::uint64_t& frameCount, std::uint64_t& hostTime) noexcept {
  CaptureState& s = *state_;
  if (left == nullptr || right == nullptr) return false;
  std::uint64_t read = 0;
  if (!s.blocks.beginPop(read)) return false;
  const std::size_t slot = s.blocks.slot(read);
  const std::uint64_t frames = s.frameCounts[slot];
  if (frames > capacity) return false;
  std::memcpy(left, s.leftSamples.get() + slot * s.maximumFrames, frames * sizeof(float));
  std::memcpy(right, s.rightSamples.get() + slot * s.maximumFrames, frames * sizeof(float));
  frameCount = frames;
  hostTime = s.hostTimes[slot];
  s.blocks.endPop(read);
  return true;
}

bool AudioDeviceInput::resumeCaptureAfterValidatingDeviceListChangeGeneration(
    std::uint64_t generation) noexcept {
  CaptureState& s = *state_;
  if (s.generation.load(std::memory_order_acquire) != generation) return false;
  s.suspended.store(false, std::memory_order_release);
  if (s.generation.load(std::memory_order_acquire) == generation) return true;
  // A change that arrived during the resume keeps capture suspended.
  s.suspended.store(true, std::memory_order_release);
  return false;
}

bool AudioDeviceInput::isUsingConfiguredDevice() const {
  return stream_ != nullptr && stream_->boundSerial() == state_->deviceID;
}

std::uint64_t AudioDeviceInput::droppedBlockCount() const noexcept {
  return state_->droppedBlocks.load(std::memory_order_relaxed);
}

std::int32_t AudioDeviceInput::lastRenderError() const noexcept {
  return state_->lastRenderStatus.load(std::memory_order_relaxed);
}

bool AudioDeviceInput::isCaptureSuspendedForDeviceChange() const noexcept {
  return state_->suspended.load(std::memory_order_acquire);
}

std::uint64_t AudioDeviceInput::deviceListChangeGeneration() const noexcept {
  return state_->generation.load(std::memory_order_acquire);
}

}  // namespace vorlantic::audio
