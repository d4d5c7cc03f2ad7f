#pragma once

// The running source of one window input: finds the saved window again by application and
// title, captures its pictures through X11 and holds each in the input's delay line; what
// leaves it goes to the input recording and sync-check taps and the live-picture hub. It
// never retries by itself: an offline window input is started again by the framework.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "model/input/show_input.h"
#include "model/journal/journal_line.h"
#include "sources/framework/network_captured_sample.h"
#include "sources/framework/operator_source_session.h"
#include "sources/framework/source_delay_configuration.h"
#include "sources/window/window_picture_queue.h"

namespace vorlantic {

class CompositeRenderConfigurationStore;
class LiveAudioOutputController;
class LiveVideoFrameStore;
class SerialQueue;
class X11WindowCapture;
struct WindowCaptureSettings;

class OperatorWindowCaptureSourceSession final
    : public OperatorSourceSession,
      public std::enable_shared_from_this<OperatorWindowCaptureSourceSession> {
 public:
  using DelayLine = SourceDelayRuntime<NetworkCapturedSample>;

  static constexpr const char* wrongKindText = "The configured source is not a Window input.";
  static constexpr const char* couldNotCapturePrefix = "The window could not be captured: ";

  struct Parameters {
    ShowInput input;
    std::weak_ptr<LiveVideoFrameStore> liveVideoFrames;
    std::weak_ptr<LiveAudioOutputController> liveAudioOutput;
    std::shared_ptr<CompositeRenderConfigurationStore> configurationStore;
    OperatorSourceStatusHandler statusHandler;
    SourceDelayProofConfiguration delayConfiguration = SourceDelayProofConfiguration::default_();
    // The show's journal when empty.
    std::function<void(JournalLevel, std::string)> journal;
  };

  static std::shared_ptr<OperatorWindowCaptureSourceSession> make(Parameters parameters);
  ~OperatorWindowCaptureSourceSession() override;

  void start() override;
  void stop() override;
  void updateSynchronizationDelay(const InputSynchronizationDelay& delay) override;

  // Pictures held for a delay at a frame duration: half a second and the delay, and 8
  // spare.
  static std::int64_t poolCapacity(std::int64_t delayMilliseconds,
                                   std::int64_t frameDurationNanoseconds);

 private:
  explicit OperatorWindowCaptureSourceSession(Parameters parameters);

  void open(const WindowCaptureSettings& settings);
  std::shared_ptr<DelayLine> makeDelayRuntime(const SourceDelayConfiguration& configuration);
  void drainPictures();
  void receivedPicture(PixelBuffer picture, std::int64_t hostTimeNanoseconds);
  void delayed(SourceDelayBufferedSample<NetworkCapturedSample>& sample);
  void streamStopped(const std::string& text);
  void tearDown();
  void report(const OperatorSourceLifecycleState& state) const;
  void journal(JournalLevel level, std::string text) const;
  bool isStopped() const;

  const ShowInput input_;
  const std::weak_ptr<LiveVideoFrameStore> liveVideoFrames_;
  const std::weak_ptr<LiveAudioOutputController> liveAudioOutput_;
  const std::shared_ptr<CompositeRenderConfigurationStore> configurationStore_;
  const OperatorSourceStatusHandler statusHandler_;
  const SourceDelayProofConfiguration delayConfiguration_;
  const std::function<void(JournalLevel, std::string)> journal_;
  const std::shared_ptr<SerialQueue> sampleQueue_;
  // Grabs from the capture's thread waiting for sampleQueue_.
  WindowPictureQueue pictures_;

  mutable std::mutex stateLock_;
  bool isStopped_ = false;
  bool isLive_ = false;
  std::unique_ptr<X11WindowCapture> pictureStream_;
  std::shared_ptr<DelayLine> delayRuntime_;
  std::int64_t synchronizationDelayMilliseconds_ = 0;
  std::uint64_t videoSequence_ = 0;
  std::int64_t frameDurationNanoseconds_ = 33'333'333;
};

}  // namespace vorlantic
