#include "sources/replay/operator_replay_source_session.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <numbers>
#include <utility>

#include "audio/audio_block_storage_pool.h"
#include "audio/crossfade_audio_mixer.h"
#include "audio/engine/live/live_audio_output_controller.h"
#include "audio/engine/live/live_audio_worker.h"
#include "model/media/media_timing.h"
#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "sources/media/media_crossfade.h"
#include "sources/media/media_file_reader.h"
#include "sources/media/media_transport_store.h"
#include "sources/replay/operator_replay_source_session_run.h"
#include "video/hub/live_video_frame_store.h"
#include "video/program/composite_render_configuration_store.h"

namespace vorlantic {

namespace {

std::string uppercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Seconds of the playout as nanoseconds: nothing for a length that is not positive and
// finite, at most a day.
std::uint64_t timelineNanoseconds(double seconds) {
  return MediaPlaybackDeadline::clampedNanoseconds(seconds);
}

}  // namespace

// Timelines

std::vector<ReplayRunTimeline> ReplayRunTimeline::plan(const ReplayPlaybackSequence& sequence,
                                                       std::uint64_t now) {
  std::vector<ReplayRunTimeline> timelines;
  const std::uint64_t fade = timelineNanoseconds(sequence.fadeSeconds);
  const double speed = std::max(sequence.speed, 0.01);
  for (std::size_t i = 0; i < sequence.clips.size(); ++i) {
    ReplayRunTimeline t;
    t.speed = speed;
    t.startUptime =
        now + timelineNanoseconds(sequence.startOffsetSeconds(static_cast<std::ptrdiff_t>(i)));
    t.fadeInEndUptime = i == 0 ? t.startUptime : t.startUptime + fade;
    t.fadeOutEndUptime =
        t.startUptime + timelineNanoseconds(sequence.clips[i].durationSeconds / speed);
    t.isLast = i + 1 == sequence.clips.size();
    t.fadeOutStartUptime =
        t.isLast ? t.fadeOutEndUptime : t.fadeOutEndUptime - std::min(fade, t.fadeOutEndUptime);
    timelines.push_back(t);
  }
  return timelines;
}

double ReplayRunTimeline::progress(std::uint64_t uptime) const {
  double p = 1;
  if (uptime < fadeInEndUptime && startUptime < fadeInEndUptime) {
    p = uptime <= startUptime ? 0
                              : static_cast<double>(uptime - startUptime) /
                                    static_cast<double>(fadeInEndUptime - startUptime);
  } else if (isLast || uptime < fadeOutStartUptime || fadeOutStartUptime >= fadeOutEndUptime) {
    p = 1;
  } else {
    p = 1 - static_cast<double>(uptime - fadeOutStartUptime) /
                static_cast<double>(fadeOutEndUptime - fadeOutStartUptime);
  }
  return std::clamp(p, 0.0, 1.0);
}

double ReplayRunTimeline::gain(std::uint64_t uptime) const {
  return std::sin(progress(uptime) * std::numbers::pi / 2);
}

double ReplayRunTimeline::audioGain(std::uint64_t uptime) const {
  const double p = progress(uptime);
  const double s = std::sin(p * std::numbers::pi / 2);
  const double c = std::cos(p * std::numbers::pi / 2);
  return s + c > 0 ? s / (s + c) : p;
}

ReplaySoundBlockDisposition replaySoundBlockDisposition(double seconds, double startSeconds,
                                                        double durationSeconds) {
  if (!std::isfinite(seconds)) return ReplaySoundBlockDisposition::skip;
  if (startSeconds > 0 && seconds < startSeconds - 0.001) return ReplaySoundBlockDisposition::skip;
  if (seconds >= startSeconds + durationSeconds) return ReplaySoundBlockDisposition::end;
  return ReplaySoundBlockDisposition::play;
}

// Making and the interface

std::string OperatorReplaySourceSession::queueLabel(const Uuid& inputID) {
  return "fi.quolbaxen.Vorlantic.operator.replay." + uppercase(inputID.string());
}
std::string OperatorReplaySourceSession::videoQueueLabel(const Uuid& clipID) {
  return "fi.quolbaxen.Vorlantic.operator.replay.video." + uppercase(clipID.string());
}
std::string OperatorReplaySourceSession::audioQueueLabel(const Uuid& clipID) {
  return "fi.quolbaxen.Vorlantic.operator.replay.audio." + uppercase(clipID.string());
}

std::shared_ptr<OperatorReplaySourceSession> OperatorReplaySourceSession::make(
    Collaborators collaborators) {
  return std::shared_ptr<OperatorReplaySourceSession>(
      new OperatorReplaySourceSession(std::move(collaborators)));
}

OperatorReplaySourceSession::OperatorReplaySourceSession(Collaborators c)
    : inputID_(c.inputID),
      liveVideoFrames_(std::move(c.liveVideoFrames)),
      liveAudioOutput_(std::move(c.liveAudioOutput)),
      transportStore_(std::move(c.transportStore)),
      statusHandler_(std::move(c.statusHandler)),
      configurationStore_(std::move(c.configurationStore)),
      mediaScheduling_(c.mediaScheduling.expired()
                           ? std::weak_ptr<const LiveAudioMediaScheduling>(liveAudioOutput_.lock())
                           : std::move(c.mediaScheduling)),
      soundSink_(std::move(c.soundSink)),
      queue_(std::make_unique<SerialQueue>(queueLabel(inputID_))),
      cueQueue_(std::make_unique<SerialQueue>(queueLabel(inputID_) + ".cue")) {}

OperatorReplaySourceSession::~OperatorReplaySourceSession() {
  // Nothing of a run may outlive the session's readers' view of it.
  for (const auto& run : runs_) run->token.cancelAndWait();
  publishTimer_.cancel();
  audioDrainTimer_.cancel();
}

template <class F>
void OperatorReplaySourceSession::enqueue(F work) {
  queue_->async([weak = weak_from_this(), work = std::move(work)]() mutable {
    if (const auto self = weak.lock()) work(*self);
  });
}

void OperatorReplaySourceSession::start() {
  enqueue([](OperatorReplaySourceSession& s) {
    if (s.isStopped_) return;
    if (s.statusHandler_) s.statusHandler_(OperatorSourceLifecycleState::running());
    s.showIdleFrame(true);
  });
}

void OperatorReplaySourceSession::stop() {
  enqueue([](OperatorReplaySourceSession& s) { s.stopWork(); });
}

void OperatorReplaySourceSession::showReplayIdle(const ReplayPlaybackClip* clip) {
  std::optional<ReplayPlaybackClip> given;
  if (clip) given = *clip;
  enqueue([given = std::move(given)](OperatorReplaySourceSession& s) {
    if (s.isStopped_ || s.sequence_) return;
    const bool sameClip = given && s.idleClip_ ? given->id == s.idleClip_->id
                                               : given.has_value() == s.idleClip_.has_value();
    if (!sameClip) s.idleCueSeconds_.reset();
    s.idleClip_ = given;
    s.showIdleFrame(true);
    s.publishIdleTransport();
  });
}

void OperatorReplaySourceSession::seekMedia(double to, bool precise) {
  enqueue([to, precise](OperatorReplaySourceSession& s) {
    if (s.isStopped_ || s.sequence_ || !s.idleClip_) return;
    const double most = std::max(0.0, s.idleClip_->fileDurationSeconds);
    s.idleCueSeconds_ = std::isnan(to) ? 0.0 : std::clamp(to, 0.0, most);
    s.showIdleFrame(precise);
    s.publishIdleTransport();
  });
}

void OperatorReplaySourceSession::playReplay(const ReplayPlaybackSequence& sequence) {
  enqueue([sequence](OperatorReplaySourceSession& s) { s.play(sequence); });
}

void OperatorReplaySourceSession::stopReplay() {
  enqueue([](OperatorReplaySourceSession& s) { s.stopSequence(); });
}

void OperatorReplaySourceSession::setReplaySequenceHandler(std::function<void(const Uuid&)> h) {
  enqueue([h = std::move(h)](OperatorReplaySourceSession& s) { s.sequenceDidFinish_ = h; });
}

std::size_t OperatorReplaySourceSession::runCountForTesting() {
  return queue_->sync([this] { return runs_.size(); });
}

std::size_t OperatorReplaySourceSession::startedRunCountForTesting() {
  return queue_->sync([this] {
    return static_cast<std::size_t>(std::count_if(
        runs_.begin(), runs_.end(), [](const auto& run) { return run->readersStarted; }));
  });
}

// The cue picture

void OperatorReplaySourceSession::showIdleFrame(bool precise) {
  if (!idleClip_) return;
  const double cue = idleCueSeconds_.value_or(idleClip_->startSeconds);
  const std::uint64_t request = ++idleFrameRequest_;
  cueQueue_->async([weak = weak_from_this(), url = idleClip_->url, cue, precise, request] {
    std::optional<PixelBuffer> picture;
    try {
      // Imprecise: the first picture within 0.2 s of the cue, read from the keyframe at or
      // before it, rather than decoding on to the exact one.
      auto reader = MediaFileReader::makeReader(
          url, MediaTrackType::video, std::max(0.0, precise ? cue : cue - 0.2), std::nullopt,
          precise ? MediaReaderStart::exact : MediaReaderStart::atKeyframe);
      const auto earliest = static_cast<std::int64_t>((cue - 0.2) * 1e9);
      while (reader && !picture) {
        std::optional<MediaReaderSample> sample = reader->next();
        if (!sample) break;
        auto* frame = std::get_if<MediaReaderPicture>(&*sample);
        if (!frame || !frame->buffer) continue;
        if (!precise && frame->presentationTimeNanoseconds < earliest) continue;
        picture = std::move(frame->buffer);
      }
    } catch (const std::exception&) {
      return;  // no picture; the input keeps what it showed
    }
    if (!picture) return;
    if (const auto self = weak.lock())
      self->enqueue([picture = std::move(*picture), request](OperatorReplaySourceSession& s) {
        s.publishCue(picture, request);
      });
  });
}

void OperatorReplaySourceSession::publishCue(PixelBuffer picture, std::uint64_t request) {
  // A cue finished after a later request, a playout or the stop is stale.
  if (request != idleFrameRequest_ || sequence_ || isStopped_) return;
  publishPicture(std::move(picture));
}

std::shared_ptr<OperatorReplaySourceSession::Run> OperatorReplaySourceSession::makeRunForTesting(
    const ReplayPlaybackClip& clip, double speed, std::uint64_t startUptime) {
  ReplayPlaybackSequence sequence;
  sequence.id = Uuid::random();
  sequence.clips = {clip};
  sequence.speed = speed;
  const std::vector<ReplayRunTimeline> timelines = ReplayRunTimeline::plan(sequence, startUptime);
  return timelines.empty() ? nullptr : std::make_shared<Run>(clip, timelines.front());
}

// Playing

void OperatorReplaySourceSession::play(const ReplayPlaybackSequence& sequence) {
  if (isStopped_ || sequence.clips.empty()) return;
  endRuns();
  sequence_ = sequence;
  idleCueSeconds_.reset();
  ++idleFrameRequest_;
  const std::uint64_t now = hostClockNanoseconds();
  const std::vector<ReplayRunTimeline> timelines = ReplayRunTimeline::plan(sequence, now);
  std::vector<std::shared_ptr<Run>> runs;
  for (std::size_t i = 0; i < timelines.size(); ++i)
    runs.push_back(std::make_shared<Run>(sequence.clips[i], timelines[i]));
  runs_ = std::move(runs);
  const std::uint64_t lead = timelineNanoseconds(sequence.fadeSeconds) + readerLeadNanoseconds;
  for (const auto& run : runs_) {
    if (now + lead < run->timeline.startUptime) continue;
    run->readersStarted = true;
    startReaders(run);
  }
  startPublishing();
}

void OperatorReplaySourceSession::cancelRun(Run& run) {
  // Wakes readers waiting for a due time or for the slot, and returns once no sound of
  // the run is being added to the mixer.
  run.token.cancelAndWait();
  run.videoPacer.wake();
  run.audioPacer.wake();
}

void OperatorReplaySourceSession::endRuns() {
  for (const auto& run : runs_) cancelRun(*run);
  runs_.clear();
}

void OperatorReplaySourceSession::stopSequence() {
  if (!sequence_) return;
  endRuns();
  sequence_.reset();
  stopPublishing();
  resetAudioWorker();
  showIdleFrame(true);
  publishIdleTransport();
}

void OperatorReplaySourceSession::stopWork() {
  if (isStopped_) return;
  isStopped_ = true;
  endRuns();
  sequence_.reset();
  stopPublishing();
  resetAudioWorker();
  if (const auto hub = liveVideoFrames_.lock()) hub->withdrawFrame(inputID_);
  MainQueue::shared().async([store = transportStore_, id = inputID_] {
    if (const auto transport = store.lock()) transport->remove(id);
  });
  if (statusHandler_) statusHandler_(OperatorSourceLifecycleState::stopped());
}

void OperatorReplaySourceSession::resetAudioWorker() {
  if (const auto output = liveAudioOutput_.lock())
    if (const auto worker = output->worker()) worker->reset(inputID_);
}

// Publishing

std::uint64_t OperatorReplaySourceSession::currentPublishInterval() const {
  double rate = 1;
  if (configurationStore_) {
    std::lock_guard guard(configurationStore_->lock());
    const FrameRate& frameRate = configurationStore_->configurationLocked().video.frameRate;
    if (frameRate.denominator != 0)
      rate = static_cast<double>(frameRate.numerator) / static_cast<double>(frameRate.denominator);
  }
  if (!(rate > 1)) rate = 1;
  return static_cast<std::uint64_t>(std::llround(1e9 / rate));
}

void OperatorReplaySourceSession::startPublishing() {
  stopPublishing();
  const std::uint64_t interval = currentPublishInterval();
  publishIntervalNanoseconds_.store(interval, std::memory_order_relaxed);
  std::weak_ptr<OperatorReplaySourceSession> weak = weak_from_this();
  publishTimer_ = queue_->every(std::chrono::nanoseconds(0), std::chrono::nanoseconds(interval),
                                std::chrono::milliseconds(1), [weak] {
                                  if (const auto self = weak.lock()) self->publishComposedFrame();
                                });
  audioDrainTimer_ = queue_->every(std::chrono::nanoseconds(0),
                                   std::chrono::nanoseconds(audioDrainIntervalNanoseconds),
                                   std::chrono::milliseconds(1), [weak] {
                                     if (const auto self = weak.lock()) self->drainAudio();
                                   });
}

void OperatorReplaySourceSession::stopPublishing() {
  publishTimer_.cancel();
  audioDrainTimer_.cancel();
  std::lock_guard guard(audioLock_);
  audioMixer_.reset();
  audioOriginUptime_ = 0;
  audioScheduler_.restart();
}

void OperatorReplaySourceSession::followShowRate() {
  const std::uint64_t interval = currentPublishInterval();
  if (interval == publishIntervalNanoseconds_.load(std::memory_order_relaxed)) return;
  publishIntervalNanoseconds_.store(interval, std::memory_order_relaxed);
  publishTimer_.cancel();
  std::weak_ptr<OperatorReplaySourceSession> weak = weak_from_this();
  publishTimer_ =
      queue_->every(std::chrono::nanoseconds(interval), std::chrono::nanoseconds(interval),
                    std::chrono::milliseconds(1), [weak] {
                      if (const auto self = weak.lock()) self->publishComposedFrame();
                    });
}

void OperatorReplaySourceSession::publishComposedFrame() {
  const std::uint64_t now = hostClockNanoseconds();
  if (isStopped_ || !sequence_) return;
  followShowRate();
  const std::uint64_t lead = timelineNanoseconds(sequence_->fadeSeconds) + readerLeadNanoseconds;
  for (const auto& run : runs_) {
    if (run->readersStarted || now + lead < run->timeline.startUptime) continue;
    run->readersStarted = true;
    startReaders(run);
  }
  for (const auto& run : runs_)
    if (now >= run->timeline.fadeOutEndUptime && !run->token.isCancelled()) cancelRun(*run);
  publishPlayingTransport(now);

  std::vector<Run*> active;
  for (const auto& run : runs_)
    if (run->timeline.startUptime <= now && now < run->timeline.fadeOutEndUptime)
      active.push_back(run.get());
  if (active.empty()) {
    // The sequence has ended: the input keeps the last picture it was given.
    const Uuid ended = sequence_->id;
    sequence_.reset();
    endRuns();
    stopPublishing();
    publishIdleTransport();
    if (sequenceDidFinish_) sequenceDidFinish_(ended);
    return;
  }
  std::vector<std::pair<Run*, PixelBuffer>> taken;
  for (Run* run : active) {
    std::lock_guard guard(run->slotLock);
    if (run->latest) taken.emplace_back(run, *run->latest);
    if (run->seenSequence != run->storeSequence) {
      run->seenSequence = run->storeSequence;
      if (run->readerWaitsForSlot) {
        run->readerWaitsForSlot = false;
        run->videoPacer.wake();
      }
    }
  }
  if (taken.empty()) return;
  if (taken.size() == 1) {
    publishPicture(std::move(taken.front().second));
    return;
  }
  const auto& [earlier, from] = taken[taken.size() - 2];
  const auto& to = taken.back().second;
  const double progress = 1 - earlier->timeline.gain(now);
  if (std::optional<PixelBuffer> mixed = crossfade(from, to, progress))
    publishPicture(std::move(*mixed));
  else
    publishPicture(to);
}

std::optional<PixelBuffer> OperatorReplaySourceSession::crossfade(const PixelBuffer& from,
                                                                  const PixelBuffer& to,
                                                                  double progress) {
  VideoSettings video;
  if (configurationStore_) {
    std::lock_guard guard(configurationStore_->lock());
    video = configurationStore_->configurationLocked().video;
  }
  std::optional<PixelBuffer> mixed;
  const char* failure = nullptr;
  if (video.width < 1 || video.height < 1) {
    failure = "the canvas has no size";
  } else {
    if (!compositor_) compositor_ = std::make_unique<MediaCrossfadeCompositor>();
    // Every picture drawn comes from the compositor's own small pool; with none free the
    // later clip's picture is shown alone, as for a crossfade that failed.
    mixed = compositor_->mix(from, to, progress, video, VideoPresentationMode::fit,
                             crossfadePictureCount);
    if (!mixed) failure = "no picture was free to draw into, or the pictures could not be mixed";
  }
  // One line per spell of failures: a pool that stays short would repeat it every tick.
  if (failure && !lastCrossfadeFailed_)
    VorlanticLog::video().error("A replay handover could not be drawn: {}", failure);
  lastCrossfadeFailed_ = failure != nullptr;
  return mixed;
}

void OperatorReplaySourceSession::publishPicture(PixelBuffer picture) {
  TimestampedMediaSampleDescriptor descriptor;
  try {
    descriptor.timing.presentationTime = MediaHostClock::currentTimestamp();
  } catch (const std::exception&) {
    return;
  }
  descriptor.timing.duration = MediaDuration(
      static_cast<std::int64_t>(publishIntervalNanoseconds_.load(std::memory_order_relaxed)));
  descriptor.sourceID = inputID_;
  descriptor.streamKind = MediaStreamKind::video;
  {
    std::lock_guard guard(lock_);
    descriptor.timing.sequenceNumber = ++sequenceNumber_;
  }
  if (const auto hub = liveVideoFrames_.lock())
    hub->publish(descriptor, LiveVideoFrameSurface::pixelBuffer(std::move(picture)), false);
}

// Transport displays

void OperatorReplaySourceSession::publishTransport(const MediaTransportSnapshot& snapshot) {
  MainQueue::shared().async([store = transportStore_, snapshot] {
    if (const auto transport = store.lock()) transport->recordPublication(snapshot);
  });
}

void OperatorReplaySourceSession::publishIdleTransport() {
  MediaTransportSnapshot snapshot;
  snapshot.inputID = inputID_;
  snapshot.kind = MediaTransportSnapshot::Kind::replay;
  if (idleClip_) {
    snapshot.itemID = idleClip_->id;
    snapshot.filename = idleClip_->label;
    snapshot.duration = idleClip_->durationSeconds;
    snapshot.playlistRemainingDuration = idleClip_->durationSeconds;
    snapshot.playlistTotalDuration = idleClip_->durationSeconds;
    snapshot.replayTrim = ReplayTrimTrack{idleClip_->fileDurationSeconds, idleClip_->startSeconds,
                                          idleClip_->startSeconds + idleClip_->durationSeconds,
                                          idleCueSeconds_.value_or(idleClip_->startSeconds)};
  } else {
    snapshot.filename = "No clip selected";
  }
  publishTransport(snapshot);
}

void OperatorReplaySourceSession::publishPlayingTransport(std::uint64_t now) {
  if (runs_.empty() || !sequence_) return;
  std::size_t k = 0;
  for (std::size_t i = 0; i < runs_.size(); ++i)
    if (runs_[i]->timeline.startUptime <= now) k = i;
  const Run& run = *runs_[k];
  const double h = now > run.timeline.startUptime
                       ? static_cast<double>(now - run.timeline.startUptime) / 1e9
                       : 0.0;
  const double e = std::min(run.clip.durationSeconds, h * run.timeline.speed);
  const double u = sequence_->startOffsetSeconds(static_cast<std::ptrdiff_t>(k));
  const double total = sequence_->totalSeconds();
  MediaTransportSnapshot snapshot;
  snapshot.inputID = inputID_;
  snapshot.kind = MediaTransportSnapshot::Kind::replay;
  snapshot.itemID = run.clip.id;
  snapshot.filename = run.clip.label;
  snapshot.elapsed = e;
  snapshot.duration = run.clip.durationSeconds;
  snapshot.playlistRemainingDuration = std::max(total - (h + u), 0.0);
  snapshot.playlistTotalDuration = total;
  snapshot.isPlaying = true;
  snapshot.replayTrim =
      ReplayTrimTrack{run.clip.fileDurationSeconds, run.clip.startSeconds,
                      run.clip.startSeconds + run.clip.durationSeconds, run.clip.startSeconds + e};
  publishTransport(snapshot);
}

}  // namespace vorlantic
