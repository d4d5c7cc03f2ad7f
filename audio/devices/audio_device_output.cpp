#include "audio/devices/audio_device_output.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "audio/devices/audio_device_error.h"
#include "audio/devices/audio_system.h"
#include "audio/invalid_argument_error.h"
#include "audio/polyphase_resampler.h"
#include "audio/queue_drift_controller.h"
#include "platform/serial_queue.h"

namespace vorlantic::audio {

namespace {

using Code = AudioDeviceOutputErrorCode;

constexpr const char* invalidMessage = "PipeWire output configuration is invalid.";
constexpr double driftLimit = 0.001;

AudioDeviceError invalid() {
  return AudioDeviceError::output(Code::invalidConfiguration, invalidMessage);
}

std::uint64_t physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return std::numeric_limits<std::uint64_t>::max();
  std::uint64_t bytes;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(pages),
                             static_cast<std::uint64_t>(pageSize), &bytes)) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return bytes;
}

void addInto(float* destination, const float* source, std::uint32_t frames) noexcept {
  for (std::uint32_t i = 0; i < frames; ++i) destination[i] += source[i];
}

}  // namespace

struct AudioDeviceOutput::OutputRenderState final : AudioStreamCallback {
  OutputRenderState(std::uint64_t capacityFrames, std::uint64_t playoutFrames,
                    std::uint64_t showRate, std::size_t buses, bool anyBusEnabled)
      : mainRing(std::make_unique<StereoAudioRingBuffer>(capacityFrames, playoutFrames, buses + 1)),
        capacity(capacityFrames),
        controller(static_cast<double>(showRate), static_cast<double>(playoutFrames), driftLimit),
        mainResampler(
            std::make_unique<PolyphaseResampler>(2 + 2 * buses, capacityFrames, driftLimit)),
        soloResampler(std::make_unique<PolyphaseResampler>(2, capacityFrames, driftLimit)),
        maximumDelay(static_cast<std::uint64_t>(std::ceil(static_cast<double>(showRate) * 0.1))),
        playoutFrames(playoutFrames),
        busCount(buses),
        busScratch(anyBusEnabled ? new float[2 * buses * capacityFrames]() : nullptr),
        soloRing(std::make_unique<StereoAudioRingBuffer>(capacityFrames, playoutFrames, 1)),
        soloScratch(new float[2 * capacityFrames]()) {}

  float* busPlane(std::size_t plane) noexcept { return busScratch.get() + plane * capacity; }

  // Discards frames of a ring by rendering them into no outputs.
  static bool discard(StereoAudioRingBuffer& ring, std::uint64_t frames) noexcept {
    return ring.renderPlanes(nullptr, 0, frames);
  }

  static bool primedNow(const StereoAudioRingBuffer& ring) noexcept {
    const auto s = ring.statistics();
    return s.isPrimed || s.availableFrameCount >= ring.priming();
  }

  void process(float* const* planes, std::uint32_t planeCount, std::uint32_t n,
               std::uint64_t) noexcept override {
    if (planes == nullptr) return;
    for (std::uint32_t c = 0; c < planeCount; ++c) {
      if (planes[c] != nullptr) std::fill_n(planes[c], n, 0.0f);
    }
    if (suspended.load(std::memory_order_acquire) || planeCount < channelCount || n > capacity)
      return;
    for (std::uint32_t c = 0; c < channelCount; ++c) {
      if (planes[c] == nullptr) return;
    }

    // Alignment delay.
    const std::uint64_t target =
        std::min(requestedDelay.load(std::memory_order_relaxed), maximumDelay);
    if (target > appliedDelay) {
      const std::uint64_t amount = std::min<std::uint64_t>(target - appliedDelay, n);
      if (mainResampler->insertSilence(amount)) {
        soloResampler->insertSilence(amount);
        appliedDelay += amount;
      }
    } else if (target < appliedDelay) {
      const std::uint64_t amount =
          std::min(appliedDelay - target, mainRing->statistics().availableFrameCount);
      if (amount > 0 && discard(*mainRing, amount)) {
        discard(*soloRing, std::min(amount, soloRing->statistics().availableFrameCount));
        appliedDelay -= amount;
      }
    }

    const std::uint64_t controllerTarget = playoutFrames + appliedDelay;
    controller.setTargetFill(static_cast<double>(controllerTarget));

    // A ring that has just become primed starts at the target, not above it.
    const bool mainPrimed = primedNow(*mainRing);
    if (mainPrimed && !mainWasPrimed) {
      const std::uint64_t available = mainRing->statistics().availableFrameCount;
      if (available > controllerTarget + n) {
        discard(*mainRing, available - controllerTarget);
        controller.clearFilterPrimed();
      }
    }
    mainWasPrimed = mainPrimed;
    const bool soloPrimed = primedNow(*soloRing);
    if (soloPrimed && !soloWasPrimed) {
      const std::uint64_t available = soloRing->statistics().availableFrameCount;
      if (available > controllerTarget + n) discard(*soloRing, available - controllerTarget);
    }
    soloWasPrimed = soloPrimed;

    double ratio = controller.lastRatio();
    if (mainPrimed) {
      ratio = controller.update(static_cast<double>(mainRing->statistics().availableFrameCount), n);
      driftPartsPerMillion.store(controller.integral() * 1'000'000.0, std::memory_order_relaxed);
      saturated.store(controller.isSaturated(), std::memory_order_relaxed);
    }

    // Main path: every mix of the device through one resampling pass.
    const std::size_t mainChannels = 2 + 2 * busCount;
    std::array<float*, PolyphaseResampler::maximumChannelCount> targets{};
    const std::size_t k = mainResampler->inputFramesNeeded(n, ratio);
    if (!mainResampler->inputTargets(targets.data(), wanted.data(), k)) return;
    mainRing->renderPlanes(targets.data(), mainChannels, k);
    mainResampler->commitInput(k);

    std::array<float*, PolyphaseResampler::maximumChannelCount> outputs{};
    if (masterEnabled && masterChannel + 1 < planeCount) {
      outputs[0] = planes[masterChannel];
      outputs[1] = planes[masterChannel + 1];
    }
    for (std::size_t b = 0; b < busCount; ++b) {
      if (!busEnabled[b]) continue;
      outputs[2 + 2 * b] = busPlane(2 * b);
      outputs[3 + 2 * b] = busPlane(2 * b + 1);
    }
    mainResampler->produce(outputs.data(), n, ratio);
    // Added, so that a bus on the same channels as Master or another bus is summed.
    for (std::size_t b = 0; b < busCount; ++b) {
      if (!busEnabled[b] || busChannel[b] + 1 >= planeCount) continue;
      addInto(planes[busChannel[b]], busPlane(2 * b), n);
      addInto(planes[busChannel[b] + 1], busPlane(2 * b + 1), n);
    }

    // Solo path, at the same ratio.
    std::array<float*, 2> soloTargets{};
    const std::size_t soloK = soloResampler->inputFramesNeeded(n, ratio);
    if (!soloResampler->inputTargets(soloTargets.data(), nullptr, soloK)) return;
    soloRing->renderPlanes(soloTargets.data(), 2, soloK);
    soloResampler->commitInput(soloK);
    float* soloOutputs[] = {soloScratch.get(), soloScratch.get() + capacity};
    soloResampler->produce(soloOutputs, n, ratio);
    const std::int64_t solo = soloChannel.load(std::memory_order_acquire);
    if (solo >= 0 && static_cast<std::uint64_t>(solo) + 1 < planeCount) {
      addInto(planes[solo], soloOutputs[0], n);
      addInto(planes[solo + 1], soloOutputs[1], n);
    }
  }

  std::unique_ptr<StereoAudioRingBuffer> mainRing;
  std::atomic<bool> suspended{false};
  std::atomic<std::uint64_t> generation{0};
  std::atomic<std::uint64_t> boundDevice{0};
  std::atomic<bool> followsSystemDefault{false};
  bool masterEnabled = false;
  std::uint32_t masterChannel = 0;
  std::uint64_t capacity;
  QueueDriftController controller;
  std::unique_ptr<PolyphaseResampler> mainResampler;
  std::unique_ptr<PolyphaseResampler> soloResampler;
  std::array<bool, PolyphaseResampler::maximumChannelCount> wanted{};
  std::atomic<double> driftPartsPerMillion{0};
  std::atomic<bool> saturated{false};
  std::atomic<std::uint64_t> requestedDelay{0};
  std::uint64_t appliedDelay = 0;
  std::uint64_t maximumDelay;
  std::uint64_t playoutFrames;
  bool mainWasPrimed = false;
  bool soloWasPrimed = false;
  std::size_t busCount;
  std::array<bool, maximumBusCount> busEnabled{};
  std::array<std::uint32_t, maximumBusCount> busChannel{};
  std::uint32_t channelCount = 0;
  std::unique_ptr<float[]> busScratch;
  std::unique_ptr<StereoAudioRingBuffer> soloRing;
  std::atomic<std::int64_t> soloChannel{-1};
  std::unique_ptr<float[]> soloScratch;
};

std::uint64_t AudioDeviceOutput::queueCapacityForPlayoutFrameCount(
    std::uint64_t playoutFrameCount, std::uint64_t hardwareBufferFrameCount) {
  std::uint64_t four;
  std::uint64_t sum;
  if (__builtin_mul_overflow(hardwareBufferFrameCount, std::uint64_t{4}, &four) ||
      __builtin_add_overflow(playoutFrameCount, four, &sum)) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return sum;
}

std::unique_ptr<AudioDeviceOutput> AudioDeviceOutput::withBusesAB(
    AudioSystem& system, const AudioDevice& device, std::uint64_t showSampleRate,
    std::uint64_t playoutBufferFrameCount, std::int64_t masterFirstChannel,
    std::int64_t busAFirstChannel, std::int64_t busBFirstChannel, bool followsSystemDefault,
    TaskQueue* deviceChangeQueue) {
  return std::make_unique<AudioDeviceOutput>(
      system, device, showSampleRate, playoutBufferFrameCount, masterFirstChannel,
      std::vector<std::int64_t>{busAFirstChannel, busBFirstChannel}, followsSystemDefault,
      deviceChangeQueue);
}

AudioDeviceOutput::AudioDeviceOutput(AudioSystem& system, const AudioDevice& device,
                                     std::uint64_t showSampleRate,
                                     std::uint64_t playoutBufferFrameCount,
                                     std::int64_t masterFirstChannel,
                                     const std::vector<std::int64_t>& busFirstChannels,
                                     bool followsSystemDefault, TaskQueue* deviceChangeQueue)
    : system_(system), deviceID_(device.deviceID) {
  // A pair exists only when 1 ≤ first channel and first channel + 1 ≤ the channel count.
  const std::int64_t channels = device.outputChannelCount;
  const auto fits = [channels](std::int64_t first) { return first >= 0 && first < channels; };
  if (busFirstChannels.size() > maximumBusCount || showSampleRate == 0 ||
      showSampleRate > std::numeric_limits<std::uint32_t>::max() || playoutBufferFrameCount == 0 ||
      !fits(masterFirstChannel) ||
      !std::all_of(busFirstChannels.begin(), busFirstChannels.end(), fits)) {
    throw invalid();
  }

  // Checked arithmetic: a playout near 2^64 frames must not wrap into a small queue.
  const std::uint64_t maximumDelay =
      static_cast<std::uint64_t>(std::ceil(static_cast<double>(showSampleRate) * 0.1));
  std::uint64_t capacity;
  if (__builtin_add_overflow(queueCapacityForPlayoutFrameCount(playoutBufferFrameCount,
                                                               device.hardwareBufferFrameCount),
                             maximumDelay, &capacity)) {
    throw invalid();
  }
  const std::size_t buses = busFirstChannels.size();
  const bool anyBusEnabled = std::any_of(busFirstChannels.begin(), busFirstChannels.end(),
                                         [](std::int64_t c) { return c != 0; });
  // Rings, scratch planes and resampler inputs, in floats per frame of capacity.
  const std::uint64_t planesPerFrame =
      (2 + 2 * buses) * 2 + 2 + (anyBusEnabled ? 2 * buses : 0) + 2 + 2;
  std::uint64_t bytes;
  if (__builtin_mul_overflow(capacity, planesPerFrame * sizeof(float), &bytes) ||
      capacity > std::numeric_limits<std::size_t>::max() / planesPerFrame ||
      bytes > physicalMemoryBytes()) {
    throw invalid();
  }
  try {
    state_ = std::make_shared<OutputRenderState>(capacity, playoutBufferFrameCount, showSampleRate,
                                                 buses, anyBusEnabled);
  } catch (const std::bad_alloc&) {
    throw invalid();
  } catch (const InvalidArgumentError&) {
    throw invalid();
  }
  OutputRenderState& s = *state_;
  s.boundDevice.store(device.deviceID);
  s.followsSystemDefault.store(followsSystemDefault);
  for (std::size_t b = 0; b < buses; ++b) {
    s.busEnabled[b] = busFirstChannels[b] != 0;
    s.busChannel[b] = s.busEnabled[b] ? static_cast<std::uint32_t>(busFirstChannels[b] - 1) : 0;
    s.wanted[2 + 2 * b] = s.wanted[3 + 2 * b] = s.busEnabled[b];
  }
  s.masterEnabled = masterFirstChannel != 0;
  s.masterChannel = s.masterEnabled ? static_cast<std::uint32_t>(masterFirstChannel - 1) : 0;
  s.wanted[0] = s.wanted[1] = s.masterEnabled;
  s.channelCount = device.outputChannelCount;

  AudioStreamParameters parameters;
  parameters.direction = AudioDirection::output;
  parameters.targetSerial = device.deviceID;
  parameters.channelCount = device.outputChannelCount;
  parameters.sampleRate = static_cast<std::uint32_t>(showSampleRate);
  parameters.latencyFrames = device.requestedHardwareBufferFrameCount;
  parameters.latencyRate =
      device.nominalSampleRate > 0 &&
              device.nominalSampleRate <= std::numeric_limits<std::uint32_t>::max()
          ? static_cast<std::uint32_t>(device.nominalSampleRate)
          : 0;
  parameters.name = "Vorlantic output";
  try {
    stream_ = system.openStream(parameters, state_);
  } catch (const AudioSystemFailure& failure) {
    switch (failure.stage()) {
      case AudioSystemFailure::Stage::unavailable:
        throw AudioDeviceError::output(Code::componentUnavailable,
                                       "The PipeWire output stream component is unavailable.",
                                       failure.status());
      case AudioSystemFailure::Stage::creation:
        throw AudioDeviceError::output(
            Code::creationFailed, "Could not create PipeWire output stream.", failure.status());
      default:
        throw AudioDeviceError::output(Code::configurationFailed,
                                       "Could not configure PipeWire output.", failure.status());
    }
  }

  if (deviceChangeQueue == nullptr) {
    ownQueue_ =
        std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.core-audio-output.device-changes");
    deviceChangeQueue = ownQueue_.get();
  }
  listener_ = system.subscribe(
      *deviceChangeQueue, [state = state_, system = &system](const AudioSystemEvent& event) {
        const bool follows = state->followsSystemDefault.load();
        if (event == AudioSystemEvent::defaultOutputChanged && !follows) return;
        state->generation.fetch_add(1, std::memory_order_acq_rel);
        const std::uint64_t bound = state->boundDevice.load();
        if (bound != 0) {
          if (follows) {
            // The default moving elsewhere is a change of this output's device.
            try {
              const auto serial = system->defaultOutputSerial();
              if (serial == bound) return;
              state->suspended.store(true, std::memory_order_release);
              return;
            } catch (const AudioSystemFailure&) {
              // Fall back on the device list.
            }
          }
          try {
            const auto nodes = system->nodes();
            if (std::any_of(nodes.begin(), nodes.end(),
                            [bound](const AudioNodeDescription& n) { return n.serial == bound; })) {
              return;
            }
          } catch (const AudioSystemFailure&) {
            // Unknown: the device may be gone.
          }
        }
        state->suspended.store(true, std::memory_order_release);
      });
}

AudioDeviceOutput::~AudioDeviceOutput() {
  stop();
  listener_.cancel();
  stream_.reset();
}

void AudioDeviceOutput::start() {
  if (running_) return;
  try {
    stream_->start();
  } catch (const AudioSystemFailure& failure) {
    throw AudioDeviceError::output(Code::startFailed, "Could not start PipeWire output.",
                                   failure.status());
  }
  running_ = true;
}

void AudioDeviceOutput::stop() noexcept {
  if (!running_) return;
  stream_->stop();
  running_ = false;
}

std::uint64_t AudioDeviceOutput::queueCapacityFrameCount() const noexcept {
  return state_->capacity;
}

bool AudioDeviceOutput::enqueueMixPlanes(const float* const* planes, std::size_t planeCount,
                                         std::uint64_t frameCount) noexcept {
  return state_->mainRing->enqueuePlanes(planes, planeCount, frameCount);
}

bool AudioDeviceOutput::enqueueMaster(const float* left, const float* right,
                                      std::uint64_t frameCount) noexcept {
  const float* planes[] = {left, right};
  return enqueueMixPlanes(planes, 2, frameCount);
}

bool AudioDeviceOutput::enqueueMixes(const float* masterLeft, const float* masterRight,
                                     const float* busALeft, const float* busARight,
                                     const float* busBLeft, const float* busBRight,
                                     std::uint64_t frameCount) noexcept {
  const float* planes[] = {masterLeft, masterRight, busALeft, busARight, busBLeft, busBRight};
  return enqueueMixPlanes(planes, 6, frameCount);
}

bool AudioDeviceOutput::enqueueSolo(const float* left, const float* right,
                                    std::uint64_t frameCount) noexcept {
  return state_->soloRing->enqueue(left, right, frameCount);
}

bool AudioDeviceOutput::setSoloFirstChannel(std::int64_t firstChannel) noexcept {
  if (firstChannel == 0) {
    state_->soloChannel.store(-1, std::memory_order_release);
    return true;
  }
  if (firstChannel < 0 || firstChannel >= static_cast<std::int64_t>(state_->channelCount))
    return false;
  state_->soloChannel.store(firstChannel - 1, std::memory_order_release);
  return true;
}

void AudioDeviceOutput::setAlignmentDelayFrames(std::uint64_t frames) noexcept {
  state_->requestedDelay.store(frames, std::memory_order_relaxed);
}

std::uint64_t AudioDeviceOutput::maximumAlignmentDelayFrames() const noexcept {
  return state_->maximumDelay;
}

double AudioDeviceOutput::outputLatencySeconds() const { return stream_->delaySeconds(); }

double AudioDeviceOutput::driftCorrectionPartsPerMillion() const noexcept {
  return state_->driftPartsPerMillion.load(std::memory_order_relaxed);
}

bool AudioDeviceOutput::isDriftCorrectionSaturated() const noexcept {
  return state_->saturated.load(std::memory_order_relaxed);
}

VorlanticAudioRingBufferStatistics AudioDeviceOutput::queueStatistics() const noexcept {
  return state_->mainRing->statistics();
}

std::uint64_t AudioDeviceOutput::deviceListChangeGeneration() const noexcept {
  return state_->generation.load(std::memory_order_acquire);
}

bool AudioDeviceOutput::isSuspendedForDeviceChange() const noexcept {
  return state_->suspended.load(std::memory_order_acquire);
}

bool AudioDeviceOutput::isBoundToDevice(const AudioDevice& device) const {
  return stream_->boundSerial() == device.deviceID && deviceID_ == device.deviceID;
}

void AudioDeviceOutput::resumeAfterDeviceRevalidation() noexcept {
  state_->suspended.store(false, std::memory_order_release);
}

}  // namespace vorlantic::audio
