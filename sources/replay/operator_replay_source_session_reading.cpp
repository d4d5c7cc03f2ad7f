// The replay session's media pipeline: per run a picture reader and a sound reader that
// release each picture and block when it falls due, the speed stretch and the mixing of
// the runs' sound, and its 10 ms drain into the live audio worker.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "audio/audio_block_storage_pool.h"
#include "audio/crossfade_audio_mixer.h"
#include "audio/engine/live/live_audio_media_scheduling.h"
#include "audio/engine/live/live_audio_output_controller.h"
#include "audio/engine/live/live_audio_worker.h"
#include "audio/engine/live/media_audio_sample.h"
#include "model/journal/show_journal.h"
#include "model/media/media_timing.h"
#include "platform/host_clock.h"
#include "platform/log.h"
#include "sources/media/media_audio_block_reshaping.h"
#include "sources/replay/operator_replay_source_session_run.h"

namespace vorlantic {

namespace {

constexpr double maximumOffsetSeconds = 86400;
// A reader waiting for the tick to take its picture looks again at least this often.
constexpr std::uint64_t slotRecheckNanoseconds = 50'000'000;

// When a sample at `seconds` of the file is due on the uptime clock; none past a day.
std::optional<std::uint64_t> dueUptime(const OperatorReplaySourceSession::Run& run,
                                       double seconds) {
  const double offset = std::max(0.0, seconds - run.clip.startSeconds) / run.timeline.speed;
  if (!(offset <= maximumOffsetSeconds)) return std::nullopt;
  return run.timeline.startUptime + MediaPlaybackDeadline::clampedNanoseconds(offset);
}

}  // namespace

void ReplayReaderPacer::resumeAt(std::uint64_t due, std::function<void()> resume) {
  std::lock_guard guard(state_->lock);
  if (!state_->queue) return;
  const std::uint64_t generation = ++state_->generation;
  state_->resume = std::move(resume);
  const std::uint64_t now = hostClockNanoseconds();
  const auto delay = std::chrono::nanoseconds(due > now ? due - now : 0);
  // The timer is never cancelled: a wake that came first leaves it nothing to run.
  state_->queue->after(delay, [state = state_, generation] { fire(state, generation); });
}

void ReplayReaderPacer::wake() {
  std::lock_guard guard(state_->lock);
  if (!state_->queue || !state_->resume) return;
  state_->queue->async(
      [state = state_, generation = state_->generation] { fire(state, generation); });
}

void ReplayReaderPacer::fire(const std::shared_ptr<State>& state, std::uint64_t generation) {
  std::function<void()> resume;
  {
    std::lock_guard guard(state->lock);
    if (generation != state->generation || !state->resume) return;
    resume = std::move(state->resume);
    state->resume = nullptr;
  }
  resume();
}

void OperatorReplaySourceSession::startReaders(const std::shared_ptr<Run>& run) {
  run->videoQueue = std::make_unique<SerialQueue>(videoQueueLabel(run->clip.id));
  run->audioQueue = std::make_unique<SerialQueue>(audioQueueLabel(run->clip.id));
  run->videoPacer.attach(run->videoQueue.get());
  run->audioPacer.attach(run->audioQueue.get());
  std::weak_ptr<OperatorReplaySourceSession> weak = weak_from_this();
  liveReaders_ += 2;
  run->videoQueue->async([weak, run] {
    const auto self = weak.lock();
    if (!self) return;
    const char* failure = nullptr;
    if (!MediaFileReader::tracks(run->clip.url).hasVideo) {
      failure = noPicture;
    } else {
      run->videoReader = MediaFileReader::makeReader(run->clip.url, MediaTrackType::video,
                                                     std::max(0.0, run->clip.startSeconds));
      if (!run->videoReader) failure = pictureWouldNotOpen;
    }
    if (!failure) return self->readVideo(run);
    self->reportUnreadable(*run, failure);
    --self->liveReaders_;
  });
  run->audioQueue->async([weak, run] {
    const auto self = weak.lock();
    if (!self) return;
    // A clip without sound simply plays silent.
    if (!MediaFileReader::tracks(run->clip.url).hasAudio) {
      --self->liveReaders_;
      return;
    }
    run->audioReader = MediaFileReader::makeReader(run->clip.url, MediaTrackType::audio,
                                                   std::max(0.0, run->clip.startSeconds));
    if (run->audioReader) return self->readAudio(run);
    self->reportUnreadable(*run, soundWouldNotOpen);
    --self->liveReaders_;
  });
}

void OperatorReplaySourceSession::readVideo(const std::shared_ptr<Run>& run) {
  const double end = run->clip.startSeconds + run->clip.durationSeconds;
  std::weak_ptr<OperatorReplaySourceSession> weak = weak_from_this();
  const auto resume = [weak, run] {
    if (const auto self = weak.lock()) self->readVideo(run);
  };
  while (!run->token.isCancelled()) {
    if (!run->pendingPicture) {
      std::optional<MediaReaderSample> sample = run->videoReader->next();
      if (!sample) break;
      auto* picture = std::get_if<MediaReaderPicture>(&*sample);
      if (!picture || !picture->buffer) continue;  // not decodable to a picture: skipped
      const double t = static_cast<double>(picture->presentationTimeNanoseconds) / 1e9;
      if (!std::isfinite(t)) continue;
      if (t >= end) break;
      const std::optional<std::uint64_t> due = dueUptime(*run, t);
      if (!due) continue;
      run->pendingPicture = std::move(*picture);
      run->pendingPictureDue = *due;
    }
    const std::uint64_t now = hostClockNanoseconds();
    if (now < run->pendingPictureDue) {
      run->videoPacer.resumeAt(run->pendingPictureDue, resume);
      return;
    }
    {
      std::lock_guard guard(run->slotLock);
      if (run->token.isCancelled()) break;
      const std::uint64_t overdue =
          run->pendingPictureDue + publishIntervalNanoseconds_.load(std::memory_order_relaxed);
      // The tick has not taken the last picture: wait for it until this one is a frame
      // late, then replace the last one, which is never shown.
      if (run->seenSequence < run->storeSequence && now < overdue) {
        run->readerWaitsForSlot = true;
        run->videoPacer.resumeAt(std::min(overdue, now + slotRecheckNanoseconds), resume);
        return;
      }
      run->readerWaitsForSlot = false;
      run->latest = std::move(run->pendingPicture->buffer);
      run->storeSequence += 1;
    }
    run->pendingPicture.reset();
  }
  run->pendingPicture.reset();
  run->videoReader.reset();
  --liveReaders_;
}

void OperatorReplaySourceSession::readAudio(const std::shared_ptr<Run>& run) {
  std::weak_ptr<OperatorReplaySourceSession> weak = weak_from_this();
  const auto resume = [weak, run] {
    if (const auto self = weak.lock()) self->readAudio(run);
  };
  while (!run->token.isCancelled()) {
    if (run->pendingBlocks.empty()) {
      std::optional<MediaReaderSample> sample = run->audioReader->next();
      if (!sample) break;
      auto* block = std::get_if<audio::AudioBlock>(&*sample);
      if (!block) continue;
      if (block->sampleRate() > 0) {
        const auto most = std::max<std::int64_t>(1, std::llround(block->sampleRate() / 100));
        for (audio::AudioBlock& piece : MediaAudioBlockSplitter::split(*block, most))
          run->pendingBlocks.push_back(std::move(piece));
      } else {
        run->pendingBlocks.push_back(*block);
      }
      continue;
    }
    const audio::AudioBlock& block = run->pendingBlocks.front();
    const double t = static_cast<double>(block.presentationTimeNanoseconds()) / 1e9;
    const ReplaySoundBlockDisposition disposition =
        replaySoundBlockDisposition(t, run->clip.startSeconds, run->clip.durationSeconds);
    if (disposition == ReplaySoundBlockDisposition::end) break;
    const std::optional<std::uint64_t> due =
        disposition == ReplaySoundBlockDisposition::play ? dueUptime(*run, t) : std::nullopt;
    if (!due) {
      run->pendingBlocks.pop_front();
      continue;
    }
    if (hostClockNanoseconds() < *due) {
      run->audioPacer.resumeAt(*due, resume);
      return;
    }
    const audio::AudioBlock released = std::move(run->pendingBlocks.front());
    run->pendingBlocks.pop_front();
    if (!run->token.beginPublishing()) break;
    publishAudio(released, *run, *due);
    run->token.endPublishing();
  }
  finishAudioReader(*run);
  --liveReaders_;
}

void OperatorReplaySourceSession::finishAudioReader(Run& run) {
  run.pendingBlocks.clear();
  run.audioReader.reset();
  // The mixer no longer waits for this run.
  std::lock_guard guard(audioLock_);
  if (audioMixer_) audioMixer_->forget(run.runID);
}

void OperatorReplaySourceSession::reportUnreadable(const Run& run, const char* reason) {
  VorlanticLog::video().error("Replay clip {} could not be read: {}", run.clip.label, reason);
  ShowJournal::shared().enqueue(
      JournalLevel::error, "Replay: " + run.clip.label + " could not be read (" + reason + ")");
}

namespace {

// Sound drained at once goes to the live audio worker in pieces of at most 100 ms (and
// never more than the worker takes in one block).
constexpr std::int64_t drainPieceDivisor = 10;
// Drained pieces the worker may hold before the session makes storage for one use only.
constexpr std::size_t drainStorageInitialCount = 8;
constexpr std::size_t drainStorageMaximumCount = 64;

bool isStretching(const OperatorReplaySourceSession::Run& run) {
  return std::abs(run.timeline.speed - 1) > 0.001;
}

// The run's resampler, made on first use: 1/speed times as many frames at the same rate,
// so slow motion plays longer and lower. None when it cannot be made (the next block
// tries again). The run's audioLock is held.
audio::VorlanticAudioResampler* stretchingResampler(OperatorReplaySourceSession::Run& run,
                                                    double rate) {
  if (!run.resampler) {
    try {
      const auto to = static_cast<std::uint64_t>(
          std::max<long long>(1, std::llround(rate / run.timeline.speed)));
      run.resampler = std::make_unique<audio::VorlanticAudioResampler>(
          static_cast<std::uint64_t>(std::llround(rate)), to,
          audio::VorlanticAudioResamplerQuality::balancedLive);
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  return run.resampler.get();
}

}  // namespace

std::int64_t OperatorReplaySourceSession::framePositionLocked(std::uint64_t uptime) const {
  if (!audioMixer_ || uptime <= audioOriginUptime_) return 0;
  const auto microseconds = static_cast<std::int64_t>((uptime - audioOriginUptime_) / 1000);
  return audioMixer_->sampleRate() * microseconds / 1'000'000;
}

// Allocates nothing once the run's first block has been added (a block longer than any
// before grows the run's buffers once).
void OperatorReplaySourceSession::publishAudio(const audio::AudioBlock& block, Run& run,
                                               std::uint64_t dueUptime) {
  const double rate = block.sampleRate();
  if (block.frameCount() <= 0 || !block.hasData() || block.channelCount() == 0 || !(rate > 0))
    return;
  std::int64_t frames = block.frameCount();
  bool stretched = false;
  if (isStretching(run)) {
    std::lock_guard guard(run.audioLock);
    if (audio::VorlanticAudioResampler* resampler = stretchingResampler(run, rate)) {
      const std::size_t capacity = MediaAudioBlockResampler::outputFrameCapacity(block);
      if (run.stretchedLeft.size() < capacity) {
        run.stretchedLeft.resize(capacity);
        run.stretchedRight.resize(capacity);
      }
      const std::optional<std::size_t> produced = MediaAudioBlockResampler::resample(
          block, *resampler, run.stretchedLeft, run.stretchedRight);
      if (!produced) return;  // the conversion gave nothing: dropped
      frames = static_cast<std::int64_t>(*produced);
      stretched = true;
    }
  }
  // The stretch gives two planes, mono feeding both.
  const std::size_t channelCount = stretched ? 2 : block.channelCount();
  if (run.soundPlanes.size() < channelCount) run.soundPlanes.resize(channelCount);
  for (std::size_t c = 0; c < channelCount; ++c) {
    run.soundPlanes[c] = stretched ? (c == 0 ? run.stretchedLeft : run.stretchedRight).data()
                                   : block.plane(c).data();
  }
  const std::span<const float* const> planes(run.soundPlanes.data(), channelCount);
  const auto mixerRate = static_cast<std::int64_t>(std::llround(rate));
  const auto channels = static_cast<std::int64_t>(channelCount);
  const auto length =
      static_cast<std::uint64_t>(std::llround(static_cast<double>(frames) / rate * 1e9));
  const double from = run.timeline.audioGain(dueUptime);
  const double to = run.timeline.audioGain(dueUptime + length);
  std::lock_guard guard(audioLock_);
  if (!audioMixer_ || audioMixer_->sampleRate() != mixerRate ||
      audioMixer_->channelCount() != channels) {
    audioMixer_ = std::make_unique<audio::CrossfadeAudioMixer>(mixerRate, channels);
    audioOriginUptime_ = dueUptime;
    audioScheduler_.restart();
  }
  std::int64_t startFrame = framePositionLocked(dueUptime);
  // The resampler gives its output in pieces that do not line up with the blocks it is
  // fed (it holds some back, then gives more at once): laid at each block's due time
  // they would overlap and leave gaps. Stretched sound follows on from the run's last
  // stretched block instead, from where its first one was due.
  if (stretched) {
    if (run.stretchedMixer == audioMixer_.get() && run.nextStretchedFrame)
      startFrame = *run.nextStretchedFrame;
    run.stretchedMixer = audioMixer_.get();
    run.nextStretchedFrame = startFrame + frames;
  }
  audioMixer_->add(planes, frames, startFrame, from, to, run.runID, hostClockNanoseconds());
}

// Allocates nothing while the live audio worker lets go of the drained pieces in time.
void OperatorReplaySourceSession::drainAudio() {
  if (isStopped_) return;
  // Each piece is drained into storage of its own, which the worker shares until it has
  // mixed it; a full piece may leave more behind.
  while (drainAudioPiece()) {
  }
}

bool OperatorReplaySourceSession::drainAudioPiece() {
  std::optional<audio::AudioBlock> block;
  std::int64_t rate = 0;
  bool full = false;
  {
    std::lock_guard guard(audioLock_);
    if (!audioMixer_) return false;
    const std::uint64_t now = hostClockNanoseconds();
    const auto channels = static_cast<std::size_t>(audioMixer_->channelCount());
    rate = audioMixer_->sampleRate();
    const std::int64_t pieceFrames = std::clamp<std::int64_t>(
        rate / drainPieceDivisor, 1, LiveAudioWorker::maximumBlockFrameCount);
    if (!drainStorage_ || drainStorage_->channelCount() != channels ||
        drainStorage_->frameCapacity() != pieceFrames) {
      drainStorage_ = std::make_unique<audio::AudioBlockStoragePool>(
          channels, pieceFrames, drainStorageInitialCount, drainStorageMaximumCount);
      drainOutputs_.assign(channels, nullptr);
    }
    std::optional<audio::AudioBlock::Storage> storage = drainStorage_->take();
    if (!storage) return false;
    for (std::size_t c = 0; c < channels; ++c)
      drainOutputs_[c] = storage->samples.get() + c * storage->planeStride;
    // A writer gone silent no longer holds the drain back.
    audioMixer_->forgetSilentWriters(now);
    const std::int64_t frames =
        audioMixer_->drainInto(framePositionLocked(now), now, drainOutputs_, pieceFrames);
    if (frames <= 0) return false;
    block = audio::AudioBlock::sharing(*storage, static_cast<double>(rate), channels, frames, 0);
    if (!block) return false;
    full = frames == pieceFrames;
  }
  submitDrained(*block, rate);
  return full;
}

void OperatorReplaySourceSession::submitDrained(const audio::AudioBlock& block, std::int64_t rate) {
  const auto output = liveAudioOutput_.lock();
  if (!output && !soundSink_) return;
  std::int64_t lead = 0;
  std::uint64_t generation = 0;
  if (const auto scheduling = mediaScheduling_.lock()) {
    const LiveAudioMediaSchedulingValues values = scheduling->mediaSchedulingValues(inputID_);
    lead = std::max<std::int64_t>(0, values.mediaSchedulingLeadNanoseconds);
    generation = values.placementRestartGeneration;
  }
  MediaTimestamp anchor;
  try {
    anchor = MediaTimestamp(MediaHostClock::currentTimestamp().nanoseconds() + lead);
  } catch (const std::exception&) {
    return;
  }
  const std::int64_t frames = block.frameCount();
  MediaTimestamp at;
  {
    std::lock_guard guard(audioLock_);
    if (generation != seenPlacementRestartGeneration_) {
      seenPlacementRestartGeneration_ = generation;
      audioScheduler_.restart();
    }
    at = audioScheduler_.presentationTime(frames, rate, anchor);
  }
  TimestampedMediaSampleDescriptor descriptor;
  descriptor.sourceID = inputID_;
  descriptor.streamKind = MediaStreamKind::audio;
  descriptor.timing.presentationTime = at;
  {
    std::lock_guard guard(lock_);
    descriptor.timing.sequenceNumber = ++sequenceNumber_;
  }
  const MediaAudioSample sample{descriptor, block};
  if (soundSink_) {
    soundSink_(sample, at);
    return;
  }
  if (const auto worker = output->worker()) worker->submit(sample, at, std::nullopt);
}

}  // namespace vorlantic
