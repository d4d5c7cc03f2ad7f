#pragma once

// One connection attempt of a network input: opens the stream with FFmpeg (a URL such as
// an SRT caller, an RTMP listener or an RTSP camera, or a caller that the shared SRT
// listener hands over), picks the best video and audio streams, decodes H.264 or HEVC
// (through VA-API where the machine has it, else in software) into BGRA pool buffers and
// any sound into 32-bit float planes at the output rate, and hands the description, every
// picture, every block and the end to four handlers, all on a thread of its own. It runs
// once; the network session makes a new receiver for every reconnection.
//
// A process-wide table of running receivers lets the application cancel them all at exit.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"
#include "sources/network/vorlantic_network_receiver_stream_info.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

class VorlanticSRTSharedListener;

struct VorlanticNetworkReceiverVideoFrame {
  PixelBuffer pixelBuffer;
  std::int64_t presentationNanoseconds = 0;  // on the stream's clock
  std::int64_t arrivalHostNanoseconds = 0;   // when the decoder delivered it
};

// Left and right planes of frameCount samples each, right a copy of left for mono sound.
struct VorlanticNetworkReceiverAudioBlock {
  // All left samples, then all right samples.
  std::shared_ptr<const std::vector<float>> samples;
  std::int64_t frameCount = 0;
  // -1 when unknown (the converter's tail at the end of the stream).
  std::int64_t presentationNanoseconds = 0;
  std::int64_t arrivalHostNanoseconds = 0;

  std::span<const float> left() const {
    return {samples->data(), static_cast<std::size_t>(frameCount)};
  }
  std::span<const float> right() const {
    return {samples->data() + frameCount, static_cast<std::size_t>(frameCount)};
  }
};

class VorlanticNetworkReceiver : public std::enable_shared_from_this<VorlanticNetworkReceiver> {
 public:
  static constexpr const char* errorRole = "NetworkReceiver";

  using InfoHandler = std::function<void(const VorlanticNetworkReceiverStreamInfo&)>;
  using VideoHandler = std::function<void(const VorlanticNetworkReceiverVideoFrame&)>;
  using AudioHandler = std::function<void(const VorlanticNetworkReceiverAudioBlock&)>;
  // Null for an end without error.
  using EndHandler = std::function<void(const SystemError*)>;

  // The shared cancel flag, read deadline and refused-key flag of one receiver.
  struct Interrupt {
    std::atomic<bool> cancelled{false};
    std::atomic<std::int64_t> deadlineNanoseconds{0};  // host time; 0: none
    std::atomic<bool> refusedKey{false};
    // The deadline stopped a call: whatever FFmpeg then reports, nothing arrived in time.
    std::atomic<bool> expired{false};
  };

  static std::shared_ptr<VorlanticNetworkReceiver> make(std::string url,
                                                        std::map<std::string, std::string> options,
                                                        std::int64_t outputSampleRate);
  static std::shared_ptr<VorlanticNetworkReceiver> make(
      std::shared_ptr<VorlanticSRTSharedListener> sharedListener, std::int64_t outputSampleRate);
  ~VorlanticNetworkReceiver();
  VorlanticNetworkReceiver(const VorlanticNetworkReceiver&) = delete;
  VorlanticNetworkReceiver& operator=(const VorlanticNetworkReceiver&) = delete;

  // Set before start. 5 s unless set.
  void setReadTimeout(double seconds) { readTimeout_ = seconds; }
  double readTimeout() const { return readTimeout_; }
  void setInfoHandler(InfoHandler handler) { infoHandler_ = std::move(handler); }
  void setVideoHandler(VideoHandler handler) { videoHandler_ = std::move(handler); }
  void setAudioHandler(AudioHandler handler) { audioHandler_ = std::move(handler); }
  void setEndHandler(EndHandler handler) { endHandler_ = std::move(handler); }
  // Texts masked in FFmpeg's log lines while the receiver runs.
  void setLogSecrets(std::vector<std::string> secrets) { logSecrets_ = std::move(secrets); }
  // The open of a URL ends after the read time-out too (a calling input), rather than
  // waiting for its sender until cancelled (a listening one).
  void setOpensWithinReadTimeout(bool value) { opensWithinReadTimeout_ = value; }

  // Starts the thread once; a second call does nothing.
  void start();
  // Final; returns once the thread has ended (never call it from a handler).
  void cancel();
  // Cancels every running receiver and waits for all against one deadline; false when one
  // still ran at it. Then closes every shared SRT port. Nothing starts afterwards.
  static bool cancelAllForExitWaitingAtMost(double seconds);
  // Testing only: receivers may start again after the exit call.
  static void reopenAfterExitForTesting();

  std::int64_t nonHardwareVideoFrameCount() const { return nonHardwareVideoFrames_.load(); }
  std::int64_t refusedPacketCount() const { return refusedPackets_.load(); }
  std::int64_t skippedBeforeKeyframeCount() const { return skippedBeforeKeyframe_.load(); }
  std::int64_t receivedByteCount() const { return receivedBytes_.load(); }
  std::optional<std::string> lastDecoderError() const;
  bool hasOpened() const { return hasOpened_.load(); }
  // Pictures decoded through the VA-API device.
  std::int64_t hardwareVideoFrameCount() const { return hardwareVideoFrames_.load(); }

  struct Decoding;

 private:
  VorlanticNetworkReceiver(std::string url, std::map<std::string, std::string> options,
                           std::shared_ptr<VorlanticSRTSharedListener> sharedListener,
                           std::int64_t outputSampleRate);
  void run();
  std::optional<SystemError> receive();
  void finish();
  void waitUntilFinished();
  bool waitUntilFinished(std::int64_t deadlineNanoseconds);

  friend struct Decoding;

  const std::string url_;
  const std::map<std::string, std::string> options_;
  const std::shared_ptr<VorlanticSRTSharedListener> sharedListener_;
  const std::int64_t outputSampleRate_;
  Interrupt interrupt_;
  std::mutex finishedLock_;
  std::condition_variable finishedCondition_;
  bool finished_ = false;
  std::atomic<bool> started_{false};
  std::atomic<std::int64_t> nonHardwareVideoFrames_{0};
  std::atomic<std::int64_t> hardwareVideoFrames_{0};
  std::atomic<std::int64_t> refusedPackets_{0};
  std::atomic<std::int64_t> skippedBeforeKeyframe_{0};
  std::atomic<std::int64_t> receivedBytes_{0};
  std::atomic<bool> hasOpened_{false};
  mutable std::mutex diagnosticsLock_;
  std::optional<std::string> lastDecoderError_;
  double readTimeout_ = 5.0;
  bool opensWithinReadTimeout_ = false;
  std::vector<std::string> logSecrets_;
  InfoHandler infoHandler_;
  VideoHandler videoHandler_;
  AudioHandler audioHandler_;
  EndHandler endHandler_;
};

}  // namespace vorlantic
