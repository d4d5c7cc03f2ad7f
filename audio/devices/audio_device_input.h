#pragma once

#include <cstdint>
#include <memory>

#include "audio/devices/audio_device.h"
#include "platform/observation.h"

namespace vorlantic {
class SerialQueue;
class TaskQueue;
}  // namespace vorlantic

namespace vorlantic::audio {

class AudioStream;
class AudioSystem;

// Captures one stereo pair (or one channel on both sides) of an input device into a
// fixed queue of time-stamped blocks, on the device's real-time thread; the capture
// source drains it on its own queue. A change of the device list pauses capture until
// the source has checked its device and resumes with the generation it checked.
class AudioDeviceInput {
 public:
  // lastRenderError of a cycle larger than the largest block.
  static constexpr std::int32_t parameterErrorStatus = -22;  // -EINVAL

  // Throws AudioDeviceError in "fi.quolbaxen.Vorlantic.AudioDeviceInput". Device changes are
  // handled on deviceChangeQueue, or on a queue of the input's own when none is given;
  // a given queue must outlive the input. The system must outlive the input.
  AudioDeviceInput(AudioSystem& system, const AudioDevice& device, std::uint64_t sampleRate,
                   std::int64_t firstChannelOneBased, bool duplicateFirstChannel,
                   TaskQueue* deviceChangeQueue = nullptr);
  // Stops the stream and ends the listener; no callback or listener runs once it returns.
  ~AudioDeviceInput();
  AudioDeviceInput(const AudioDeviceInput&) = delete;
  AudioDeviceInput& operator=(const AudioDeviceInput&) = delete;

  // Throws AudioDeviceError code 5.
  void start();
  void stop() noexcept;

  // The capture queue's only consumer. False when no block is queued or the oldest does
  // not fit in capacity frames (it stays queued).
  bool dequeue(float* left, float* right, std::uint64_t capacity, std::uint64_t& frameCount,
               std::uint64_t& hostTime) noexcept;

  bool resumeCaptureAfterValidatingDeviceListChangeGeneration(std::uint64_t generation) noexcept;
  bool isUsingConfiguredDevice() const;

  bool isRunning() const noexcept { return running_; }
  std::uint32_t sampleRate() const noexcept { return sampleRate_; }
  std::uint32_t maximumFrameCount() const noexcept { return maximumFrameCount_; }
  std::uint32_t queueBlockCapacity() const noexcept { return queueBlockCapacity_; }
  std::uint64_t droppedBlockCount() const noexcept;
  std::int32_t lastRenderError() const noexcept;
  bool isCaptureSuspendedForDeviceChange() const noexcept;
  std::uint64_t deviceListChangeGeneration() const noexcept;

  // At least 250 ms of blocks at the buffer size, 8 to 64; 0 for a zero rate or buffer.
  static std::uint32_t queueBlockCapacityForSampleRate(double sampleRate,
                                                       std::uint32_t hardwareBufferFrameCount);

  struct CaptureState;

 private:
  AudioSystem& system_;
  std::uint32_t sampleRate_ = 0;
  std::uint32_t maximumFrameCount_ = 0;
  std::uint32_t queueBlockCapacity_ = 0;
  bool running_ = false;
  std::shared_ptr<CaptureState> state_;
  std::unique_ptr<SerialQueue> ownQueue_;
  std::unique_ptr<AudioStream> stream_;
  Subscription listener_;
};

}  // namespace vorlantic::audio
