#pragma once

// The running source of one audio-device input: captures the saved PipeWire device,
// holds every block in the input's delay line and submits what leaves it to the live
// audio worker. When the device drops out it retries the same device once a second,
// without limit, and never takes another.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "audio/engine/live/live_audio_samples.h"
#include "model/input/show_input.h"
#include "sources/framework/operator_source_session.h"
#include "sources/framework/source_delay_configuration.h"
#include "sources/framework/source_delay_runtime.h"

namespace vorlantic {

namespace audio {
class AudioSystem;
}

class AudioDeviceCaptureAdapter;
class AudioDeviceCaptureStatus;
class LiveAudioOutputController;
class SerialQueue;
struct AudioDeviceInputSettings;

class OperatorAudioDeviceSourceSession final
    : public OperatorSourceSession,
      public std::enable_shared_from_this<OperatorAudioDeviceSourceSession> {
 public:
  using DelayLine = SourceDelayRuntime<DeviceAudioSample>;

  static constexpr const char* wrongKindText = "The configured source is not a PipeWire input.";
  static constexpr std::chrono::seconds retryInterval{1};

  struct Parameters {
    ShowInput input;
    std::weak_ptr<LiveAudioOutputController> liveAudioOutput;
    OperatorSourceStatusHandler statusHandler;
    SourceDelayProofConfiguration delayConfiguration = SourceDelayProofConfiguration::default_();
    audio::AudioSystem* system = nullptr;  // the standard system when null
  };

  static std::shared_ptr<OperatorAudioDeviceSourceSession> make(Parameters parameters);
  ~OperatorAudioDeviceSourceSession() override;

  void start() override;
  void stop() override;
  void updateSynchronizationDelay(const InputSynchronizationDelay& delay) override;

 private:
  explicit OperatorAudioDeviceSourceSession(Parameters parameters);

  void beginCapture();
  std::shared_ptr<DelayLine> makeDelayRuntime(const SourceDelayConfiguration& configuration);
  std::shared_ptr<AudioDeviceCaptureAdapter> makeAdapter(const AudioDeviceInputSettings& settings,
                                                         std::shared_ptr<DelayLine> delayRuntime);
  void startAdapter(const AudioDeviceInputSettings& settings,
                    std::shared_ptr<DelayLine> delayRuntime);
  void adapterReported(const AudioDeviceCaptureStatus& status);
  void beginReconnecting(const std::string& description);
  void retryCapture();
  void finishOffline(const OperatorSourceLifecycleState& state);
  // Stops everything; true when this call stopped the session.
  void release();
  void resetAudioState();
  void report(const OperatorSourceLifecycleState& state) const;
  bool isStopped() const;

  const ShowInput input_;
  const std::weak_ptr<LiveAudioOutputController> liveAudioOutput_;
  const OperatorSourceStatusHandler statusHandler_;
  const SourceDelayProofConfiguration delayConfiguration_;
  audio::AudioSystem* const system_;
  // The adapters' queue, which also runs the access check and the retry wait.
  const std::shared_ptr<SerialQueue> captureQueue_;

  mutable std::mutex stateLock_;
  std::shared_ptr<AudioDeviceCaptureAdapter> adapter_;
  std::shared_ptr<DelayLine> delayRuntime_;
  InputSynchronizationDelay synchronizationDelay_;
  bool permissionPending_ = false;
  std::optional<TimerHandle> reconnectTask_;
  bool isRecovering_ = false;
  bool isStopped_ = false;
};

}  // namespace vorlantic
