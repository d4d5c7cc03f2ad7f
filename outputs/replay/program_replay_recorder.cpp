#include "outputs/replay/program_replay_recorder.h"

#include <chrono>

#include "audio/engine/program_audio_tap.h"
#include "audio/program_audio_queue.h"
#include "model/journal/show_journal.h"
#include "platform/log.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {

namespace replay_recorder {

class ProgramEncoder final : public ReplayVideoEncoder {
 public:
  explicit ProgramEncoder(const ProgramVideoEncoderSettings& settings) : encoder_(settings) {}
  void encode(const PixelBuffer& picture, const MediaSampleTiming& timing,
              H264ProgramEncoder::Handler handler) override {
    const BGRAPictureView view{picture.data(), static_cast<std::ptrdiff_t>(picture.bytesPerRow()),
                               picture.width(), picture.height()};
    encoder_.encode(view, timing, std::move(handler));
  }
  void completeFrames() override { encoder_.completeFrames(); }

 private:
  H264ProgramEncoder encoder_;
};

}  // namespace replay_recorder

ReplayVideoEncoderFactory ProgramReplayRecorder::programEncoders() {
  return [](const ProgramVideoEncoderSettings& settings) -> std::unique_ptr<ReplayVideoEncoder> {
    return std::make_unique<replay_recorder::ProgramEncoder>(settings);
  };
}

std::shared_ptr<ProgramReplayRecorder> ProgramReplayRecorder::make(
    std::int64_t ringDurationSeconds, std::int64_t maximumByteCount, std::int64_t sampleRate,
    const ProgramVideoEncoderSettings& settings, std::shared_ptr<ProgramOutputTap> videoTap,
    std::shared_ptr<ProgramAudioTap> audioTap, ReplayVideoEncoderFactory encoders) {
  std::shared_ptr<ProgramReplayRecorder> recorder(new ProgramReplayRecorder());
  recorder->queue_ = std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.replay-ring");
  recorder->encoders_ = encoders ? std::move(encoders) : programEncoders();
  recorder->settings_ = settings;
  recorder->sampleRate_ = sampleRate;
  recorder->encoder_ = recorder->encoders_(settings);
  recorder->scaler_ = std::make_unique<ProgramFrameScaler>(settings.width, settings.height,
                                                           StreamPicture::landscape);
  recorder->ring_ =
      std::make_shared<ProgramReplayRing>(ringDurationSeconds, maximumByteCount, sampleRate);
  const std::size_t blockFrames = sampleRate < 100 ? 1 : static_cast<std::size_t>(sampleRate / 100);
  recorder->audioScratchLeft_.assign(blockFrames, 0.0f);
  recorder->audioScratchRight_.assign(blockFrames, 0.0f);
  recorder->videoTap_ = std::move(videoTap);
  recorder->audioTap_ = std::move(audioTap);
  if (recorder->videoTap_) {
    auto attachment = recorder->videoTap_->attach(2);
    recorder->videoRegistration_ = attachment.id;
    recorder->videoQueue_ = std::move(attachment.queue);
  }
  recorder->audioRegistration_ = Uuid::random();
  recorder->audioQueue_ = std::make_shared<ProgramAudioQueue>(static_cast<int>(blockFrames), 64);
  if (recorder->audioTap_)
    recorder->audioTap_->register_(recorder->audioRegistration_, AudioMix::master,
                                   recorder->audioQueue_);
  return recorder;
}

ProgramReplayRecorder::~ProgramReplayRecorder() {
  detach();
  timer_.cancel();
}

void ProgramReplayRecorder::detach() {
  std::call_once(detached_, [this] {
    if (videoTap_ && videoQueue_) videoTap_->detach(videoRegistration_);
    if (audioTap_) audioTap_->unregister(audioRegistration_);
  });
}

void ProgramReplayRecorder::start() {
  std::weak_ptr<ProgramReplayRecorder> weak = weak_from_this();
  queue_->async([weak] {
    auto recorder = weak.lock();
    if (!recorder || recorder->isStopped_) return;
    recorder->timer_ =
        recorder->queue_->every(std::chrono::nanoseconds(0), std::chrono::milliseconds(5),
                                std::chrono::milliseconds(1), [weak] {
                                  auto self = weak.lock();
                                  if (!self || self->isStopped_) return;
                                  self->drainVideo();
                                  self->drainAudio();
                                });
  });
}

void ProgramReplayRecorder::stop() {
  detach();
  queue_->async([self = shared_from_this()] {
    self->isStopped_ = true;
    self->timer_.cancel();
    std::shared_ptr<ReplayVideoEncoder> released;
    {
      std::lock_guard guard(self->encoderLock_);
      released = std::move(self->encoder_);
    }
  });
}

H264ProgramEncoder::Handler ProgramReplayRecorder::sampleHandler() {
  std::weak_ptr<ProgramReplayRecorder> weak = weak_from_this();
  return [weak](H264ProgramEncoder::Result result) {
    auto self = weak.lock();
    if (!self) return;
    if (auto* packet = std::get_if<EncodedVideoPacket>(&result)) {
      {
        std::lock_guard guard(self->encoderLock_);
        self->consecutiveEncodeFailures_ = 0;
      }
      self->ring_->appendVideo(std::make_shared<const EncodedVideoPacket>(std::move(*packet)),
                               self->settings_.codecType, self->settings_.width,
                               self->settings_.height);
      return;
    }
    self->noteEncodeFailure();
  };
}

void ProgramReplayRecorder::drainVideo() {
  if (!videoQueue_) return;
  while (true) {
    std::optional<ProgramVideoFrame> frame = videoQueue_->dequeue();
    if (!frame) return;
    std::shared_ptr<ReplayVideoEncoder> encoder;
    {
      std::lock_guard guard(encoderLock_);
      encoder = encoder_;
    }
    if (!encoder) return;  // the frame is dropped; nothing to encode with
    // A frame already at the replay size is encoded as it is: the encoder converts it at
    // once, and a copy of the same size would change nothing.
    std::optional<PixelBuffer> scaled;
    if (frame->pixelBuffer.width() == settings_.width &&
        frame->pixelBuffer.height() == settings_.height)
      scaled = frame->pixelBuffer;
    else
      scaled = scaler_->scaled(frame->pixelBuffer);
    if (!scaled) {
      std::lock_guard guard(ring_->lock());
      ring_->counters().encodeFailureCount += 1;
      continue;
    }
    try {
      encoder->encode(*scaled, frame->timing, sampleHandler());
    } catch (...) {
      noteEncodeFailure();
    }
  }
}

void ProgramReplayRecorder::drainAudio() noexcept {
  while (true) {
    const auto header = audioQueue_->dequeue(audioScratchLeft_, audioScratchRight_);
    if (!header) return;
    std::lock_guard guard(ring_->lock());
    ring_->audio().write(header->startFrame, header->frameCount, audioScratchLeft_,
                         audioScratchRight_);
  }
}

void ProgramReplayRecorder::noteEncodeFailure() {
  {
    std::lock_guard guard(ring_->lock());
    ring_->counters().encodeFailureCount += 1;
  }
  int failures = 0;
  {
    std::lock_guard guard(encoderLock_);
    failures = ++consecutiveEncodeFailures_;
  }
  if (failures >= rebuildAfterFailures) {
    std::weak_ptr<ProgramReplayRecorder> weak = weak_from_this();
    queue_->async([weak] {
      if (auto self = weak.lock(); self && !self->isStopped_) self->rebuild();
    });
  }
}

void ProgramReplayRecorder::rebuild() {
  std::shared_ptr<ReplayVideoEncoder> old;
  {
    std::lock_guard guard(encoderLock_);
    consecutiveEncodeFailures_ = 0;
    std::shared_ptr<ReplayVideoEncoder> made;
    try {
      made = encoders_(settings_);
    } catch (...) {
    }
    old = std::exchange(encoder_, std::move(made));
  }
  if (old) {
    try {
      old->completeFrames();
    } catch (...) {
    }
  }
  ring_->reset();
  VorlanticLog::video().error("Replay ring encoder rebuilt; the buffer was emptied");
  ShowJournal::shared().enqueue(
      JournalLevel::error,
      "Replay buffer encoder rebuilt after repeated failures; the buffer was emptied");
}

ProgramReplayRingStatistics ProgramReplayRecorder::statistics() {
  const std::uint64_t evicted = videoQueue_ ? videoQueue_->counters().evictedFrameCount : 0;
  const std::uint64_t refused = audioQueue_->refusedBlocks();
  {
    std::lock_guard guard(ring_->lock());
    ring_->counters().evictedFrameCount = evicted;
    ring_->counters().refusedAudioBlockCount = refused;
  }
  std::lock_guard guard(ring_->lock());
  return ring_->statisticsLocked();
}

}  // namespace vorlantic
