// The media session's crossfaded handovers: the incoming item is opened ahead, both runs play
// through the fade, and the outgoing one is retired after it.

#include "sources/media/operator_media_source_session.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "audio/crossfade_audio_stream.h"
#include "platform/host_clock.h"
#include "platform/media_host_clock.h"
#include "platform/serial_queue.h"
#include "sources/framework/source_delay_runtime.h"
#include "sources/media/media_crossfade.h"
#include "sources/media/media_file_reader.h"
#include "sources/media/operator_media_source_session_timing.h"
#include "video/program/composite_render_configuration_store.h"

namespace vorlantic {

namespace omss = operator_media_source_session;

// Crossfades

TimerHandle OperatorMediaSourceSession::makeTimer(std::uint64_t firingAtUptime,
                                                  std::function<void()> handler) {
  const std::uint64_t now = hostClockNanoseconds();
  const auto delay = std::chrono::nanoseconds(firingAtUptime > now ? firingAtUptime - now : 0);
  return queue_->after(delay, std::move(handler));
}

bool OperatorMediaSourceSession::stepWithCrossfade(const std::optional<Uuid>& target) {
  if (!isPlaying_ || !(mediaSettings_.crossfadeDuration > 0) || !currentRun_ ||
      !currentRun_->audioStream || !target)
    return false;
  const auto item = std::find_if(mediaSettings_.items.begin(), mediaSettings_.items.end(),
                                 [&](const MediaPlaylistItem& each) { return each.id == *target; });
  if (item == mediaSettings_.items.end() || !isReadableFile(item->filePath)) return false;
  const std::uint64_t step = ++stepRequest_;
  const std::uint64_t generation = playbackGeneration_;
  if (transport_) {
    const std::vector<Uuid>& order = transport_->order.itemIDs;
    if (std::find(order.begin(), order.end(), *target) != order.end())
      transport_->currentItemID = target;
  }
  probeQueue_->async([weak = weak_from_this(), item = *item, step, generation] {
    const auto self = weak.lock();
    if (!self) return;
    const MediaFileReader::Tracks tracks = MediaFileReader::tracks(item.filePath);
    const bool hasTrack = tracks.hasVideo || tracks.hasAudio;
    const double duration = hasTrack ? self->measuredDuration(item) : 0;
    self->enqueue(
        [item, tracks, hasTrack, duration, step, generation](OperatorMediaSourceSession& s) {
          if (step != s.stepRequest_ || generation != s.playbackGeneration_ || !s.isPlaying_ ||
              !s.currentRun_)
            return;
          std::optional<double> fade;
          if (hasTrack) {
            const double elapsed = omss::positionAt(*s.currentRun_, hostClockNanoseconds());
            double current;
            {
              std::lock_guard guard(s.playbackLock_);
              current = s.storedCurrentDuration_;
            }
            fade = MediaCrossfadeTiming::fadeDuration(
                s.mediaSettings_.crossfadeDuration,
                {duration / 2, current - std::min(current, elapsed)});
          }
          if (fade) {
            s.startCrossfadedRun(item, tracks.hasVideo, tracks.hasAudio, duration, *fade, false);
            return;
          }
          s.stopPlayback(true);
          s.currentItemID_ = item.id;
          s.positionReset();
          s.beginPlayback(std::nullopt);
        });
  });
  return true;
}

void OperatorMediaSourceSession::prepareEndHandover() {
  handoverTimer_.cancel();
  handoverTimer_ = {};
  if (!isPlaying_ || !currentRun_ || !currentRun_->audioStream || !transport_) return;
  const std::optional<Uuid> next =
      MediaPlaylistTransport(*transport_).advance(mediaSettings_.loopsPlaylist);
  if (!next) return;
  if (!(mediaSettings_.crossfadeDuration > 0) || !mediaSettings_.advancesToNextItem) return;
  const auto item = std::find_if(mediaSettings_.items.begin(), mediaSettings_.items.end(),
                                 [&](const MediaPlaylistItem& each) { return each.id == *next; });
  if (item == mediaSettings_.items.end() || !isReadableFile(item->filePath)) return;
  const std::uint64_t generation = playbackGeneration_;
  probeQueue_->async([weak = weak_from_this(), item = *item, generation, run = *currentRun_] {
    const auto self = weak.lock();
    if (!self) return;
    const MediaFileReader::Tracks tracks = MediaFileReader::tracks(item.filePath);
    if (!tracks.hasVideo && !tracks.hasAudio) return;
    const double duration = self->measuredDuration(item);
    OpenedReaders opened;
    if (tracks.hasVideo)
      opened.video = MediaFileReader::makeReader(item.filePath, MediaTrackType::video, 0);
    // The decoder's first picture comes after several packets: it is read now.
    if (opened.video)
      if (std::optional<MediaReaderSample> picture = opened.video->next())
        opened.firstPicture = std::make_shared<MediaReaderSample>(std::move(*picture));
    if (tracks.hasAudio && run.audioStream)
      opened.audio = MediaFileReader::makeReader(item.filePath, MediaTrackType::audio, 0,
                                                 static_cast<int>(run.audioStream->sampleRate()));
    // The mixer's canvases are made now rather than on the fade's first picture.
    if (tracks.hasVideo) self->mixPictures(std::nullopt, std::nullopt, 0);
    self->enqueue([item, tracks, duration, generation, run, opened](OperatorMediaSourceSession& s) {
      if (generation != s.playbackGeneration_) return;
      double current;
      {
        std::lock_guard guard(s.playbackLock_);
        current = s.storedCurrentDuration_;
      }
      const std::optional<double> fade = MediaCrossfadeTiming::fadeDuration(
          s.mediaSettings_.crossfadeDuration, {current / 2, duration / 2, current - run.startTime});
      if (!fade) return;
      const double seconds = std::max(0.0, current - *fade - run.startTime);
      if (seconds > maximumSampleOffsetSeconds) return;
      const std::uint64_t deadline = run.startedUptime + static_cast<std::uint64_t>(seconds * 1e9);
      // Decided ahead, so that the fade begins at the deadline.
      const std::uint64_t notice = s.crossfadeNoticeNanoseconds();
      const std::uint64_t decision = deadline > notice ? deadline - notice : 0;
      s.handoverTimer_.cancel();
      s.handoverTimer_ = s.makeTimer(decision, [weak = s.weak_from_this(), item, tracks, duration,
                                                generation, fade = *fade, opened, deadline] {
        const auto self = weak.lock();
        if (!self) return;
        OperatorMediaSourceSession& t = *self;
        if (generation != t.playbackGeneration_ || !t.transport_) return;
        MediaPlaylistTransport copy = *t.transport_;
        if (copy.advance(t.mediaSettings_.loopsPlaylist) != item.id) return;
        if (!(t.mediaSettings_.crossfadeDuration > 0) || !t.mediaSettings_.advancesToNextItem)
          return;
        t.transport_->advance(t.mediaSettings_.loopsPlaylist);
        t.startCrossfadedRun(item, tracks.hasVideo, tracks.hasAudio, duration, fade, true, opened,
                             deadline);
      });
    });
  });
}

std::uint64_t OperatorMediaSourceSession::crossfadeNoticeNanoseconds() const {
  return soundLeadNanoseconds() + soundPieceNanoseconds;
}

void OperatorMediaSourceSession::startCrossfadedRun(const MediaPlaylistItem& item, bool hasVideo,
                                                    bool hasAudio, double duration, double fade,
                                                    bool ranOut, OpenedReaders opened,
                                                    std::uint64_t startingAt) {
  if (!currentRun_ || !currentRun_->audioStream || !currentRun_->voice || !playbackToken_) return;
  handoverTimer_.cancel();
  handoverTimer_ = {};
  dropOutgoing();
  const std::uint64_t now = hostClockNanoseconds();
  // Both sides' sound goes into the stream its lead ahead, with the gains of when it is
  // due: the fade begins no sooner than the next piece either side writes.
  const std::uint64_t start = std::max(startingAt, now + crossfadeNoticeNanoseconds());
  const MediaCrossfadeWindow window = MediaCrossfadeWindow::starting(start, fade);
  currentRun_->voice->setFadeOut(window);
  outgoingRun_ = OutgoingRun{*currentRun_, playbackToken_, ranOut};
  ++playbackGeneration_;
  isAtEndOfItem_ = false;
  currentItemID_ = item.id;
  {
    std::lock_guard guard(playbackLock_);
    storedElapsed_ = 0;
    storedProgressGeneration_ = noProgressGeneration;
    storedCurrentDuration_ = duration;
  }
  playbackStartedUptime_ = start;
  auto voice = std::make_shared<MediaCrossfadeVoice>(hasVideo, window);
  MediaPlaybackRun run;
  run.generation = playbackGeneration_;
  run.item = item;
  run.startTime = 0;
  run.startedUptime = start;
  run.advancesPlaylistAtEnd = !hasVideo;
  run.presentation = makeRunPresentation(item);
  run.audioStream = outgoingRun_->run.audioStream;
  run.voice = voice;
  run.lane = nextLane_;
  nextLane_ = 1 - nextLane_;
  run.audioWriter = Uuid::random();
  run.readers = std::make_shared<MediaRunReaders>(int{hasVideo} + int{hasAudio});
  run.remainingAttempts = attemptBudget(std::nullopt);
  auto token = std::make_shared<MediaPlaybackToken>();
  playbackToken_ = token;
  currentRun_ = run;
  {
    std::lock_guard guard(playbackLock_);
    storedProgressGeneration_ = run.generation;
  }
  {
    std::lock_guard guard(crossfadeLock_);
    storedOverlap_ = std::make_shared<const MediaCrossfadeOverlap>(
        MediaCrossfadeOverlap{outgoingRun_->run.voice, voice, window});
  }
  startReaders(run, token, hasVideo, hasAudio, std::move(opened));
  // The new item is told when it begins to play.
  transportTimer_.cancel();
  transportTimer_ = makeTimer(start, [weak = weak_from_this(), generation = run.generation] {
    const auto self = weak.lock();
    if (self && generation == self->playbackGeneration_) self->publishTransport(true);
  });
  retireTimer_.cancel();
  retireTimer_ = makeTimer(window.endUptime + retireAfterFadeNanoseconds,
                           [weak = weak_from_this(), outgoing = outgoingRun_->token] {
                             if (const auto self = weak.lock()) self->retireOutgoing(outgoing);
                           });
  prepareEndHandover();
}

void OperatorMediaSourceSession::dropOutgoing() {
  if (!outgoingRun_) return;
  const OutgoingRun outgoing = std::move(*outgoingRun_);
  outgoingRun_.reset();
  retireTimer_.cancel();
  retireTimer_ = {};
  outgoing.token->cancelAndWait();
  if (outgoing.run.audioStream) outgoing.run.audioStream->finish(outgoing.run.audioWriter);
  std::lock_guard guard(crossfadeLock_);
  if (storedOverlap_ && storedOverlap_->outgoing == outgoing.run.voice) storedOverlap_.reset();
}

void OperatorMediaSourceSession::retireOutgoing(const std::shared_ptr<MediaPlaybackToken>& token) {
  if (!outgoingRun_ || outgoingRun_->token != token) return;
  const bool ranOut = outgoingRun_->ranOut;
  dropOutgoing();
  if (ranOut) postAutomationEvent(AutomationTrigger::mediaPlaybackFinished);
  if (currentRun_ && currentRun_->voice && !currentRun_->voice->hasVideo())
    publishStill(blackVideoImage());
}

void OperatorMediaSourceSession::startAudioDrain() {
  audioDrainTimer_.cancel();
  audioDrainTimer_ = queue_->every(std::chrono::nanoseconds::zero(), std::chrono::milliseconds(5),
                                   std::chrono::milliseconds(1), [weak = weak_from_this()] {
                                     const auto self = weak.lock();
                                     if (!self) return;
                                     {
                                       std::lock_guard guard(self->playbackLock_);
                                       if (self->storedIsStopped_) return;
                                     }
                                     if (self->audioStream_) self->drainAudioStream();
                                   });
}

void OperatorMediaSourceSession::drainAudioStream() {
  // What falls due within the lead, as the readers write it, stamped with when it is due.
  const std::optional<audio::AudioBlock> block =
      audioStream_->drain(hostClockNanoseconds(), soundLeadNanoseconds());
  if (!block) return;
  for (const audio::AudioBlock& piece :
       splitScaled(*block, omss::soundPieceFrames(block->sampleRate()), 1.0f))
    publishAudio(piece, static_cast<std::uint64_t>(
                            std::max<std::int64_t>(0, piece.presentationTimeNanoseconds())));
}

std::optional<PixelBuffer> OperatorMediaSourceSession::pictureToShow(PixelBuffer picture,
                                                                     const MediaPlaybackRun& run,
                                                                     std::uint64_t dueUptime) {
  if (!run.voice) return picture;
  run.voice->setLatestFrame(picture);
  std::shared_ptr<const MediaCrossfadeOverlap> overlap;
  {
    std::lock_guard guard(crossfadeLock_);
    overlap = storedOverlap_;
  }
  if (!overlap) {
    // The outgoing side of a fade that has ended shows nothing more.
    if (run.voice->fadeOut()) return std::nullopt;
    return picture;
  }
  const MediaCrossfadeOverlap::PictureAction action =
      overlap->pictureAction(*run.voice, picture, dueUptime);
  if (std::holds_alternative<MediaCrossfadeOverlap::Publish>(action)) return picture;
  const auto* mix = std::get_if<MediaCrossfadeOverlap::Mix>(&action);
  if (!mix) return std::nullopt;
  if (std::optional<PixelBuffer> mixed = mixPictures(mix->outgoing, mix->incoming, mix->progress))
    return mixed;
  if (mix->incoming && *mix->incoming == picture) return picture;
  return std::nullopt;
}

std::optional<PixelBuffer> OperatorMediaSourceSession::mixPictures(
    const std::optional<PixelBuffer>& outgoing, const std::optional<PixelBuffer>& incoming,
    double progress) {
  if (!configurationStore_) return std::nullopt;
  VideoSettings video;
  VideoPresentationMode mode;
  {
    std::lock_guard guard(configurationStore_->lock());
    const CompositeRenderConfiguration& configuration = configurationStore_->configurationLocked();
    video = configuration.video;
    mode = video.inputConversion.presentationMode;
    if (const auto input = configuration.inputsByID.find(inputID_);
        input != configuration.inputsByID.end() && input->second.videoConversionOverride)
      mode = input->second.videoConversionOverride->presentationMode;
  }
  std::int64_t delay;
  {
    std::lock_guard guard(stateLock_);
    delay = synchronizationDelayMilliseconds_;
  }
  const double fps = video.frameRate.denominator > 0
                         ? static_cast<double>(video.frameRate.numerator) /
                               static_cast<double>(video.frameRate.denominator)
                         : 0;
  return crossfadeCompositor_->mix(
      outgoing, incoming, progress, video, mode,
      MediaCrossfadeCompositor::surfaceCapacity(static_cast<double>(delay), fps));
}

void OperatorMediaSourceSession::publishHeldPicture(PixelBuffer picture) {
  const auto stamped = pictureDescriptorNow();
  if (!stamped) return;
  TimestampedMediaSampleDescriptor descriptor = *stamped;
  std::shared_ptr<DelayLine> line;
  {
    std::lock_guard guard(playbackLock_);
    line = storedDelayRuntime_;
  }
  if (!line) return;
  const auto bytes =
      static_cast<std::int64_t>(picture.bytesPerRow() * static_cast<std::size_t>(picture.height()));
  line->enqueue(descriptor, MediaDelayedSample{std::move(picture), {}}, bytes);
}

}  // namespace vorlantic
