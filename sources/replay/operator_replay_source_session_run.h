#pragma once

// The run of one clip of a playing replay sequence, shared by the session queue and the
// run's two readers. Private to the session's files.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/audio_block.h"
#include "audio/vorlantic_audio_resampler.h"
#include "platform/serial_queue.h"
#include "sources/media/media_file_reader.h"
#include "sources/media/operator_media_source_session.h"
#include "sources/replay/operator_replay_source_session.h"

namespace vorlantic {

// Paces one reader on its queue: a wait is a timer on the host clock, and wake() resumes
// the reader at once (for cancellation, or a slot taken). A resumption runs once, whichever
// of the timer and a wake comes first.
class ReplayReaderPacer {
 public:
  void attach(SerialQueue* queue) {
    std::lock_guard guard(state_->lock);
    state_->queue = queue;
  }
  // Runs resume on the reader's queue once the host clock reaches due.
  void resumeAt(std::uint64_t due, std::function<void()> resume);
  void wake();

 private:
  struct State {
    std::mutex lock;
    SerialQueue* queue = nullptr;
    std::function<void()> resume;
    std::uint64_t generation = 0;
  };
  static void fire(const std::shared_ptr<State>& state, std::uint64_t generation);
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct OperatorReplaySourceSession::Run {
  Run(ReplayPlaybackClip clip, ReplayRunTimeline timeline)
      : clip(std::move(clip)), timeline(timeline) {}

  const Uuid runID = Uuid::random();  // the run's writer in the sound mixer
  const ReplayPlaybackClip clip;
  const ReplayRunTimeline timeline;
  MediaPlaybackToken token;
  bool readersStarted = false;  // session queue

  // The picture slot: the reader keeps at most one picture ahead of the tick.
  std::mutex slotLock;
  std::optional<PixelBuffer> latest;
  std::uint64_t storeSequence = 0;
  std::uint64_t seenSequence = 0;
  bool readerWaitsForSlot = false;

  std::mutex audioLock;  // guards resampler
  std::unique_ptr<audio::VorlanticAudioResampler> resampler;
  // Where the run's next stretched block goes in the mixer it went into; the session's
  // audioLock guards both.
  const void* stretchedMixer = nullptr;
  std::optional<std::int64_t> nextStretchedFrame;
  // The sound reader's own: the stretched planes and the planes a block is added from,
  // grown to the largest block seen so that later blocks allocate nothing.
  std::vector<float> stretchedLeft, stretchedRight;
  std::vector<const float*> soundPlanes;

  std::unique_ptr<SerialQueue> videoQueue, audioQueue;
  ReplayReaderPacer videoPacer, audioPacer;

  // The readers' own state, each touched only on its queue.
  std::unique_ptr<MediaTrackReader> videoReader, audioReader;
  std::optional<MediaReaderPicture> pendingPicture;
  std::uint64_t pendingPictureDue = 0;
  std::deque<audio::AudioBlock> pendingBlocks;
};

}  // namespace vorlantic
