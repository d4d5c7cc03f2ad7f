#pragma once

// Keeps the replay ring filled: every 5 ms, on its own queue, it takes Program frames from
// its 2-frame queue on the Program tap, scales them to the replay size, encodes them and
// appends the packets to the ring, and copies Master sound blocks from its 64-block queue
// on the program audio tap into the ring's sound. It counts what it loses, and after 12
// encode failures in a row makes a new encoder and empties the ring.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "outputs/encoding/h264_program_encoder.h"
#include "outputs/replay/program_replay_ring.h"
#include "platform/serial_queue.h"
#include "platform/uuid.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

class ProgramAudioQueue;
class ProgramAudioTap;
class ProgramFrameScaler;
class ProgramOutputTap;
class ProgramVideoQueue;

// What the recorder needs of an encoder: the program encoder, or a stand-in in tests.
// Its handlers run on the recorder's queue, from the call that brought a packet out.
class ReplayVideoEncoder {
 public:
  virtual ~ReplayVideoEncoder() = default;
  // Throws ProgramVideoEncoderError when the frame is refused.
  virtual void encode(const PixelBuffer& picture, const MediaSampleTiming& timing,
                      H264ProgramEncoder::Handler handler) = 0;
  // Every pending frame to its handler.
  virtual void completeFrames() = 0;
};

// Throws ProgramVideoEncoderError when no encoder can be made.
using ReplayVideoEncoderFactory =
    std::function<std::unique_ptr<ReplayVideoEncoder>(const ProgramVideoEncoderSettings&)>;

class ProgramReplayRecorder : public std::enable_shared_from_this<ProgramReplayRecorder> {
 public:
  static constexpr int rebuildAfterFailures = 12;

  // The program encoder.
  static ReplayVideoEncoderFactory programEncoders();

  // Throws the encoder's error; nothing is attached to the taps then.
  static std::shared_ptr<ProgramReplayRecorder> make(
      std::int64_t ringDurationSeconds, std::int64_t maximumByteCount, std::int64_t sampleRate,
      const ProgramVideoEncoderSettings& settings, std::shared_ptr<ProgramOutputTap> videoTap,
      std::shared_ptr<ProgramAudioTap> audioTap, ReplayVideoEncoderFactory encoders = {});
  ~ProgramReplayRecorder();
  ProgramReplayRecorder(const ProgramReplayRecorder&) = delete;
  ProgramReplayRecorder& operator=(const ProgramReplayRecorder&) = delete;

  void start();
  // Detaches from both taps at once, then stops on its queue.
  void stop();

  const std::shared_ptr<ProgramReplayRing>& ring() const { return ring_; }
  ProgramReplayRingStatistics statistics();
  SerialQueue& queue() { return *queue_; }
  const std::shared_ptr<ProgramVideoQueue>& videoQueue() const { return videoQueue_; }
  std::int64_t audioBlockFrames() const {
    return static_cast<std::int64_t>(audioScratchLeft_.size());
  }

  // The recorder's queue only (public to measure them): one tick's drains.
  void drainVideo();
  void drainAudio() noexcept;

 private:
  ProgramReplayRecorder() = default;
  void noteEncodeFailure();
  void rebuild();
  void detach();
  H264ProgramEncoder::Handler sampleHandler();

  std::shared_ptr<ProgramReplayRing> ring_;
  std::shared_ptr<ProgramOutputTap> videoTap_;
  Uuid videoRegistration_;
  std::shared_ptr<ProgramVideoQueue> videoQueue_;
  std::shared_ptr<ProgramAudioTap> audioTap_;
  Uuid audioRegistration_;
  std::shared_ptr<ProgramAudioQueue> audioQueue_;
  std::unique_ptr<ProgramFrameScaler> scaler_;
  std::int64_t sampleRate_ = 0;
  ProgramVideoEncoderSettings settings_;
  ReplayVideoEncoderFactory encoders_;
  std::unique_ptr<SerialQueue> queue_;
  RepeatingTimer timer_;
  std::mutex encoderLock_;
  std::shared_ptr<ReplayVideoEncoder> encoder_;
  int consecutiveEncodeFailures_ = 0;
  std::vector<float> audioScratchLeft_;
  std::vector<float> audioScratchRight_;
  bool isStopped_ = false;
  std::once_flag detached_;
};

}  // namespace vorlantic
