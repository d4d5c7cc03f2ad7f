#pragma once

// The running source of one camera input: the camera through a CameraCaptureAdapter, each
// picture through the input's noise reduction and delay line, then to input recording,
// the sync check and the live-picture hub. Reports its lifecycle, writes one journal line
// when the camera's clock cannot be trusted, and rebuilds its capture when the camera
// stops delivering.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "model/input/show_input.h"
#include "model/sources/uvc_input_settings.h"
#include "platform/serial_queue.h"
#include "sources/capture/camera_capture_adapter.h"
#include "sources/framework/operator_source_session.h"
#include "sources/framework/source_delay_configuration.h"

namespace vorlantic {

class LiveAudioOutputController;
class LiveVideoFrameStore;
template <class Payload>
class SourceDelayRuntime;

class OperatorCameraSourceSession final
    : public OperatorSourceSession,
      public std::enable_shared_from_this<OperatorCameraSourceSession> {
 public:
  static constexpr const char* notACameraText = "The configured source is not a camera input.";
  static constexpr const char* accessNotGrantedText = "Camera access was not granted.";

  static std::shared_ptr<OperatorCameraSourceSession> make(
      ShowInput input, std::weak_ptr<LiveVideoFrameStore> liveVideoFrames,
      std::weak_ptr<LiveAudioOutputController> liveAudioOutput,
      OperatorSourceStatusHandler statusHandler,
      SourceDelayProofConfiguration delayConfiguration = SourceDelayProofConfiguration::default_());
  ~OperatorCameraSourceSession() override;

  void start() override;
  void stop() override;
  void updateSynchronizationDelay(const InputSynchronizationDelay& delay) override;

  // The device-clock journal line: name, then how far and which way the camera's times lie
  // from this computer's clock.
  static std::string deviceClockLine(const std::string& name, std::int64_t gapNanoseconds);
  // Whether this process may open the camera (read and write its V4L2 node).
  static bool requestCaptureAccess(const UVCInputSettings& settings);

 private:
  using DelayLine = SourceDelayRuntime<PixelBuffer>;

  OperatorCameraSourceSession(ShowInput input, std::weak_ptr<LiveVideoFrameStore> liveVideoFrames,
                              std::weak_ptr<LiveAudioOutputController> liveAudioOutput,
                              OperatorSourceStatusHandler statusHandler,
                              SourceDelayProofConfiguration delayConfiguration);

  void report(const OperatorSourceLifecycleState& state) const;
  void beginCapture(const UVCInputSettings& settings);
  std::shared_ptr<DelayLine> makeDelayRuntime(const SourceDelayConfiguration& configuration);
  std::shared_ptr<CameraCaptureAdapter> makeAdapter(const UVCInputSettings& settings,
                                                    std::shared_ptr<DelayLine> delayRuntime,
                                                    std::int64_t generation);
  void finishOffline(const OperatorSourceLifecycleState& state);
  void clearPublishedMedia();
  void beginRecovery(const UVCInputSettings& settings);
  void recoveryStep(std::uint64_t recovery, std::chrono::nanoseconds wait,
                    const UVCInputSettings& settings);
  void rebuildCapture(const UVCInputSettings& settings);
  void endRecoveryIfRunning();
  bool isCurrent(std::int64_t generation);

  void picture(const CameraCapturedSample& sample, std::int64_t generation,
               const std::shared_ptr<DelayLine>& line);
  void release(PixelBuffer& picture, const TimestampedMediaSampleDescriptor& descriptor);
  void adapterStatus(const CameraCaptureStatus& status, std::int64_t generation,
                     const UVCInputSettings& settings);
  void deviceClock(std::int64_t gap, std::int64_t generation);

  const ShowInput input_;
  const std::weak_ptr<LiveVideoFrameStore> liveVideoFrames_;
  const std::weak_ptr<LiveAudioOutputController> liveAudioOutput_;
  const OperatorSourceStatusHandler statusHandler_;
  const SourceDelayProofConfiguration delayConfiguration_;
  // The access check and the recovery's waits and rebuilds: off the caller's thread, and
  // never on the delay queue, which a rebuild stops synchronously.
  SerialQueue workQueue_;

  std::mutex stateLock_;
  std::shared_ptr<CameraCaptureAdapter> adapter_;
  std::shared_ptr<DelayLine> delayRuntime_;
  std::int64_t synchronizationDelay_;
  bool hasPermissionTask_ = false;
  bool isStopped_ = false;
  bool hasSaidDeviceClock_ = false;
  std::optional<std::uint64_t> recoveryTask_;  // the running recovery's number
  std::uint64_t recoveryCount_ = 0;
  TimerHandle recoveryTimer_;
  std::int64_t captureGeneration_ = 0;
};

}  // namespace vorlantic
