#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/devices/audio_device.h"
#include "audio/stereo_audio_ring_buffer.h"
#include "platform/observation.h"

namespace vorlantic {
class SerialQueue;
class TaskQueue;
}  // namespace vorlantic

namespace vorlantic::audio {

class AudioStream;
class AudioSystem;

// Plays Master, the device's buses and the solo pair on one output device. The worker
// enqueues planes at the show's rate; the device pulls them on its real-time thread
// through drift-steered resamplers, each mix on its own channel pair, buses and solo
// added on top. The audio system converts the show's rate to the device's. A change of
// the device list (or of the default output, when following it) that may have taken the
// device away silences the output until the controller has checked it again.
class AudioDeviceOutput {
 public:
  static constexpr std::size_t maximumBusCount = 8;

  // Throws AudioDeviceError in "fi.quolbaxen.Vorlantic.AudioDeviceOutput". First channels
  // count from 1; 0 means not played here. Device changes are handled on
  // deviceChangeQueue, or on a queue of the output's own when none is given; a given
  // queue must outlive the output. The system must outlive the output.
  AudioDeviceOutput(AudioSystem& system, const AudioDevice& device, std::uint64_t showSampleRate,
                    std::uint64_t playoutBufferFrameCount, std::int64_t masterFirstChannel,
                    const std::vector<std::int64_t>& busFirstChannels, bool followsSystemDefault,
                    TaskQueue* deviceChangeQueue = nullptr);
  // The same with bus A and bus B.
  static std::unique_ptr<AudioDeviceOutput> withBusesAB(
      AudioSystem& system, const AudioDevice& device, std::uint64_t showSampleRate,
      std::uint64_t playoutBufferFrameCount, std::int64_t masterFirstChannel,
      std::int64_t busAFirstChannel, std::int64_t busBFirstChannel, bool followsSystemDefault,
      TaskQueue* deviceChangeQueue = nullptr);
  // Stops the stream and ends the listener; no callback or listener runs once it returns.
  ~AudioDeviceOutput();
  AudioDeviceOutput(const AudioDeviceOutput&) = delete;
  AudioDeviceOutput& operator=(const AudioDeviceOutput&) = delete;

  // Throws AudioDeviceError code 5.
  void start();
  void stop() noexcept;
  bool isRunning() const noexcept { return running_; }
  std::uint64_t queueCapacityFrameCount() const noexcept;

  // Producer side (one thread). Planes in ring order: Master left and right, then each
  // bus's left and right; missing planes get silence.
  bool enqueueMixPlanes(const float* const* planes, std::size_t planeCount,
                        std::uint64_t frameCount) noexcept;
  bool enqueueMaster(const float* left, const float* right, std::uint64_t frameCount) noexcept;
  bool enqueueMixes(const float* masterLeft, const float* masterRight, const float* busALeft,
                    const float* busARight, const float* busBLeft, const float* busBRight,
                    std::uint64_t frameCount) noexcept;
  bool enqueueSolo(const float* left, const float* right, std::uint64_t frameCount) noexcept;

  // Control side. 0 removes the solo; false for a pair the device does not have.
  bool setSoloFirstChannel(std::int64_t firstChannel) noexcept;
  void setAlignmentDelayFrames(std::uint64_t frames) noexcept;
  std::uint64_t maximumAlignmentDelayFrames() const noexcept;

  double outputLatencySeconds() const;
  double driftCorrectionPartsPerMillion() const noexcept;
  bool isDriftCorrectionSaturated() const noexcept;
  VorlanticAudioRingBufferStatistics queueStatistics() const noexcept;

  std::uint64_t deviceListChangeGeneration() const noexcept;
  bool isSuspendedForDeviceChange() const noexcept;
  bool isBoundToDevice(const AudioDevice& device) const;
  void resumeAfterDeviceRevalidation() noexcept;

  // Playout + 4 × the hardware buffer, or the largest value when that overflows.
  static std::uint64_t queueCapacityForPlayoutFrameCount(std::uint64_t playoutFrameCount,
                                                         std::uint64_t hardwareBufferFrameCount);

  struct OutputRenderState;

 private:
  AudioSystem& system_;
  std::uint64_t deviceID_ = 0;
  bool running_ = false;
  std::shared_ptr<OutputRenderState> state_;
  std::unique_ptr<SerialQueue> ownQueue_;
  std::unique_ptr<AudioStream> stream_;
  Subscription listener_;
};

}  // namespace vorlantic::audio
