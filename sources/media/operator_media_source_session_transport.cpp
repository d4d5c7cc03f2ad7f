// The media session's transport: its snapshots, the start and cue of an item, its end, the
// operator's commands, the Program rules and playlist changes.

#include "sources/media/operator_media_source_session.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "audio/crossfade_audio_stream.h"
#include "audio/engine/live/live_audio_output_controller.h"
#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"
#include "sources/media/media_crossfade.h"
#include "sources/media/media_file_reader.h"
#include "sources/media/media_transport_store.h"
#include "sources/media/operator_media_source_session_timing.h"

namespace vorlantic {

namespace omss = operator_media_source_session;

// Transport

int OperatorMediaSourceSession::unavailableFileCount() const {
  int count = 0;
  for (const MediaPlaylistItem& item : mediaSettings_.items)
    if (!isReadableFile(item.filePath)) ++count;
  return count;
}

void OperatorMediaSourceSession::publishTransport(bool force) {
  const std::uint64_t now = hostClockNanoseconds();
  MediaTransportSnapshot snapshot;
  {
    std::lock_guard guard(playbackLock_);
    if (!force && now - lastTransportPublishUptime_ < transportThrottleNanoseconds) return;
    lastTransportPublishUptime_ = now;
  }
  snapshot.inputID = inputID_;
  snapshot.kind = MediaTransportSnapshot::Kind::mediaPlaylist;
  if (const MediaPlaylistItem* item = currentItem()) {
    snapshot.itemID = item->id;
    snapshot.filename = std::filesystem::path(item->filePath).filename().string();
  } else {
    snapshot.filename = noUsableFile;
  }
  {
    std::lock_guard guard(playbackLock_);
    snapshot.elapsed = storedElapsed_;
    snapshot.duration = storedCurrentDuration_;
  }
  snapshot.playlistRemainingDuration = mediaSettings_.loopsPlaylist
                                           ? std::nullopt
                                           : std::optional<double>(remainingPlaylistDuration());
  snapshot.playlistTotalDuration = wholePlaylistDuration();
  snapshot.isPlaying = isPlaying_;
  snapshot.unavailableFileCount = unavailableFileCount();
  MainQueue::shared().async([store = transportStore_, snapshot = std::move(snapshot), force] {
    if (const auto transport = store.lock()) transport->publish(snapshot, force);
  });
}

void OperatorMediaSourceSession::publishProgress(const MediaPlaybackRun& run, double elapsed) {
  const std::uint64_t now = hostClockNanoseconds();
  {
    std::lock_guard guard(playbackLock_);
    if (run.generation != storedProgressGeneration_ ||
        now - lastTransportPublishUptime_ < transportThrottleNanoseconds)
      return;
    lastTransportPublishUptime_ = now;
  }
  const MediaTransportRunPresentation& p = run.presentation;
  MediaTransportSnapshot snapshot;
  snapshot.inputID = inputID_;
  snapshot.kind = p.kind;
  snapshot.itemID = p.itemID;
  snapshot.filename = p.filename;
  snapshot.elapsed = elapsed;
  snapshot.duration = p.duration;
  if (p.followingDuration)
    snapshot.playlistRemainingDuration = std::max(0.0, p.duration - elapsed) + *p.followingDuration;
  snapshot.playlistTotalDuration = p.totalDuration;
  snapshot.isPlaying = true;
  snapshot.unavailableFileCount = p.unavailableFileCount;
  MainQueue::shared().async([store = transportStore_, snapshot = std::move(snapshot)] {
    if (const auto transport = store.lock()) transport->recordPublication(snapshot);
  });
}

// Beginning and cueing

MediaTransportRunPresentation OperatorMediaSourceSession::makeRunPresentation(
    const MediaPlaylistItem& item) {
  MediaTransportRunPresentation presentation;
  presentation.itemID = item.id;
  presentation.filename = std::filesystem::path(item.filePath).filename().string();
  {
    std::lock_guard guard(playbackLock_);
    presentation.duration = storedCurrentDuration_;
  }
  presentation.followingDuration = followingItemsDuration();
  presentation.totalDuration = wholePlaylistDuration();
  presentation.unavailableFileCount = unavailableFileCount();
  return presentation;
}

void OperatorMediaSourceSession::beginPlayback(std::optional<int> remainingAttempts) {
  isAtEndOfItem_ = false;
  const int budget = attemptBudget(remainingAttempts);
  const MediaPlaylistItem* item = currentItem();
  if (!item || !isReadableFile(item->filePath)) {
    skipUnplayableItem(true, budget);
    return;
  }
  const std::uint64_t generation = playbackGeneration_;
  double elapsed;
  {
    std::lock_guard guard(playbackLock_);
    elapsed = storedElapsed_;
  }
  std::optional<int> rate;
  if (mediaSettings_.crossfadeDuration > 0) rate = static_cast<int>(crossfadeStreamRate());
  probeQueue_->async([weak = weak_from_this(), item = *item, generation, budget, elapsed, rate] {
    const auto self = weak.lock();
    if (!self) return;
    const MediaFileReader::Tracks tracks = MediaFileReader::tracks(item.filePath);
    std::optional<double> duration;
    if (tracks.hasVideo || tracks.hasAudio) duration = self->measuredDuration(item);
    // Both tracks are opened, and the first picture decoded, before the run's clock starts:
    // opened on the lanes, the picture came a decoder's start-up after its sound.
    OpenedReaders opened;
    if (duration) {
      if (tracks.hasVideo)
        opened.video = MediaFileReader::makeReader(item.filePath, MediaTrackType::video, elapsed);
      if (opened.video)
        if (std::optional<MediaReaderSample> picture = opened.video->next())
          opened.firstPicture = std::make_shared<MediaReaderSample>(std::move(*picture));
      if (tracks.hasAudio)
        opened.audio =
            MediaFileReader::makeReader(item.filePath, MediaTrackType::audio, elapsed, rate);
    }
    self->enqueue([item, tracks, duration, generation, budget, elapsed,
                   opened = std::move(opened)](OperatorMediaSourceSession& s) {
      if (s.playbackGeneration_ != generation) return;
      OpenedReaders readers = opened;
      {
        // A seek meanwhile: its own probe opens the readers where it goes.
        std::lock_guard guard(s.playbackLock_);
        if (s.storedElapsed_ != elapsed) readers = {};
      }
      s.continueBeginPlayback(item, tracks.hasVideo, tracks.hasAudio, duration, budget,
                              std::move(readers));
    });
  });
}

std::int64_t OperatorMediaSourceSession::crossfadeStreamRate() const {
  std::int64_t rate = 0;
  if (const auto output = liveAudioOutput_.lock()) rate = output->runningSampleRate();
  return rate >= 1 ? rate : 48000;
}

void OperatorMediaSourceSession::continueBeginPlayback(const MediaPlaylistItem& item, bool hasVideo,
                                                       bool hasAudio,
                                                       std::optional<double> duration, int budget,
                                                       OpenedReaders opened) {
  if ((!hasVideo && !hasAudio) || !duration) {
    skipUnplayableItem(true, budget);
    return;
  }
  stopPlayback(true);
  isPlaying_ = true;
  if (mediaSettings_.crossfadeDuration > 0) {
    audioStream_ =
        std::make_shared<audio::CrossfadeAudioStream>(crossfadeStreamRate(), crossfadeChannelCount);
    // Read for another rate than the stream's: the lane opens its own.
    if (opened.audio && opened.audio->sampleRate() != audioStream_->sampleRate())
      opened.audio.reset();
  }
  // The run starts a sound lead from now, so that its first sound reaches the live audio
  // worker in time to be heard with its first picture.
  const std::uint64_t now = hostClockNanoseconds() + soundLeadNanoseconds();
  playbackStartedUptime_ = now;
  {
    std::lock_guard guard(playbackLock_);
    storedCurrentDuration_ = *duration;
  }
  publishTransport(true);
  MediaPlaybackRun run;
  run.generation = playbackGeneration_;
  run.item = item;
  {
    std::lock_guard guard(playbackLock_);
    run.startTime = storedElapsed_;
  }
  run.startedUptime = now;
  run.advancesPlaylistAtEnd = !hasVideo;
  run.presentation = makeRunPresentation(item);
  if (audioStream_) {
    run.audioStream = audioStream_;
    run.voice = std::make_shared<MediaCrossfadeVoice>(hasVideo);
  }
  run.lane = nextLane_;
  nextLane_ = 1 - nextLane_;
  run.audioWriter = Uuid::random();
  run.readers = std::make_shared<MediaRunReaders>(int{hasVideo} + int{hasAudio});
  run.remainingAttempts = budget;
  auto token = std::make_shared<MediaPlaybackToken>();
  playbackToken_ = token;
  currentRun_ = run;
  {
    std::lock_guard guard(playbackLock_);
    storedProgressGeneration_ = run.generation;
  }
  if (!hasVideo) publishStill(blackVideoImage());
  startReaders(run, token, hasVideo, hasAudio, std::move(opened));
  if (audioStream_) {
    startAudioDrain();
    prepareEndHandover();
  }
}

void OperatorMediaSourceSession::startReaders(const MediaPlaybackRun& run,
                                              const std::shared_ptr<MediaPlaybackToken>& token,
                                              bool hasVideo, bool hasAudio, OpenedReaders opened) {
  // The readers hold the session strongly while they read, so that a cancelled run's
  // last hand-over always finds it.
  if (hasVideo)
    laneQueue(run.lane, true)
        .async([self = shared_from_this(), run, token, reader = opened.video,
                first = opened.firstPicture] { self->readVideo(run, token, reader, first); });
  if (hasAudio)
    laneQueue(run.lane, false)
        .async([self = shared_from_this(), run, token, reader = opened.audio] {
          self->readAudio(run, token, reader);
        });
  else if (!hasVideo)
    advanceFromReader(run.generation);
}

void OperatorMediaSourceSession::cueCurrentItem(std::optional<int> remainingAttempts,
                                                bool precise) {
  isAtEndOfItem_ = false;
  const int budget = attemptBudget(remainingAttempts);
  const MediaPlaylistItem* item = currentItem();
  if (!item) {
    publishTransport(true);
    return;
  }
  if (!isReadableFile(item->filePath)) {
    skipUnplayableItem(false, budget);
    return;
  }
  const std::uint64_t generation = ++playbackGeneration_;
  double elapsed;
  {
    std::lock_guard guard(playbackLock_);
    elapsed = storedElapsed_;
  }
  probeQueue_->async([weak = weak_from_this(), item = *item, generation, budget, elapsed, precise] {
    const auto self = weak.lock();
    if (!self) return;
    const MediaFileReader::Tracks tracks = MediaFileReader::tracks(item.filePath);
    std::optional<PixelBuffer> picture;
    if (tracks.hasVideo) {
      if (auto reader = MediaFileReader::makeReader(
              item.filePath, MediaTrackType::video, elapsed, std::nullopt,
              precise ? MediaReaderStart::exact : MediaReaderStart::atKeyframe))
        if (auto sample = reader->next())
          if (auto* decoded = std::get_if<MediaReaderPicture>(&*sample))
            picture = std::move(decoded->buffer);
      if (!picture) {
        self->enqueue([generation, budget](OperatorMediaSourceSession& s) {
          if (s.playbackGeneration_ == generation) s.skipUnplayableItem(false, budget);
        });
        return;
      }
    }
    const double duration = self->measuredDuration(item);
    self->enqueue([generation, duration, picture](OperatorMediaSourceSession& s) {
      if (s.playbackGeneration_ != generation) return;
      {
        std::lock_guard guard(s.playbackLock_);
        s.storedCurrentDuration_ = duration;
      }
      if (picture)
        s.publishStill(*picture);
      else
        s.publishStill(blackVideoImage());
      s.publishTransport(true);
    });
  });
}

// End of item and events

MediaRunReaders::Ending MediaRunReaders::readerEnded(bool endsItem) {
  std::lock_guard guard(lock_);
  --running_;
  const bool gave = gaveMedia_.load(std::memory_order_relaxed);
  if (endsItem) {
    if (gave) return Ending::advance;
    if (running_ <= 0) return Ending::unplayable;
    isEndWaiting_ = true;  // the other track may yet give something
    return Ending::none;
  }
  if (!isEndWaiting_ || running_ > 0) return Ending::none;
  return gave ? Ending::advance : Ending::unplayable;
}

void OperatorMediaSourceSession::readerEnded(const MediaPlaybackRun& run, bool endsItem) {
  const MediaRunReaders::Ending ending =
      run.readers ? run.readers->readerEnded(endsItem)
                  : (endsItem ? MediaRunReaders::Ending::advance : MediaRunReaders::Ending::none);
  if (ending == MediaRunReaders::Ending::advance) {
    advanceFromReader(run.generation);
    return;
  }
  if (ending != MediaRunReaders::Ending::unplayable) return;
  // Nothing to play in the file: skipped as a missing file is, so that a looping playlist
  // of such files gives up rather than reporting ends it never played.
  enqueue([generation = run.generation,
           attempts = run.remainingAttempts](OperatorMediaSourceSession& s) {
    {
      std::lock_guard guard(s.playbackLock_);
      if (s.storedIsStopped_) return;
    }
    if (!s.isPlaying_ || generation != s.playbackGeneration_) return;
    s.positionReset();
    s.skipUnplayableItem(true, attempts);
  });
}

void OperatorMediaSourceSession::advanceFromReader(std::uint64_t generation) {
  enqueue([generation](OperatorMediaSourceSession& s) {
    {
      std::lock_guard guard(s.playbackLock_);
      if (s.storedIsStopped_) return;
    }
    if (!s.isPlaying_ || generation != s.playbackGeneration_) return;
    s.postAutomationEvent(AutomationTrigger::mediaPlaybackFinished);
    if (s.mediaSettings_.advancesToNextItem)
      s.advance(true, std::nullopt);
    else
      s.holdAtEndOfItem();
  });
}

void OperatorMediaSourceSession::holdAtEndOfItem() {
  stopPlayback(true);
  {
    std::lock_guard guard(playbackLock_);
    storedElapsed_ = storedCurrentDuration_;
    storedProgressGeneration_ = noProgressGeneration;
  }
  isAtEndOfItem_ = true;
  publishTransport(true);
  if (mediaSettings_.loopsPlaylist) return;
  const std::optional<Uuid> next =
      transport_ ? transport_->order.next(currentItemID_) : std::optional<Uuid>();
  if (!next) postAutomationEvent(AutomationTrigger::playlistFinished);
}

void OperatorMediaSourceSession::postAutomationEvent(AutomationTrigger trigger) {
  if (!automationEventHandler_) return;
  MainQueue::shared().async([handler = automationEventHandler_, trigger] { handler(trigger); });
}

// Commands and Program rules

void OperatorMediaSourceSession::positionReset() {
  std::lock_guard guard(playbackLock_);
  storedElapsed_ = 0;
  storedProgressGeneration_ = noProgressGeneration;
}

void OperatorMediaSourceSession::startOrCue() {
  if (isPlaying_)
    beginPlayback(std::nullopt);
  else
    cueCurrentItem(std::nullopt, false);
}

void OperatorMediaSourceSession::rebuildTransport(bool shuffle) {
  transport_ = MediaPlaylistTransport(mediaSettings_.items, shuffle, random_);
  currentItemID_ = transport_->currentItemID;
}

void OperatorMediaSourceSession::play(bool restartPlaylist) {
  {
    std::lock_guard guard(playbackLock_);
    if (storedIsStopped_) return;
  }
  if (restartPlaylist) {
    rebuildTransport(mediaSettings_.shufflesFiles);
    positionReset();
    beginPlayback(std::nullopt);
    return;
  }
  if (!isAtEndOfItem_) {
    beginPlayback(std::nullopt);
    return;
  }
  if (transport_) {
    if (const std::optional<Uuid> next = transport_->advance(mediaSettings_.loopsPlaylist)) {
      currentItemID_ = next;
      positionReset();
      beginPlayback(std::nullopt);
      return;
    }
    const std::vector<Uuid>& order = transport_->order.itemIDs;
    if (currentItemID_ && std::find(order.begin(), order.end(), *currentItemID_) != order.end())
      transport_->currentItemID = currentItemID_;
  }
  positionReset();
  beginPlayback(std::nullopt);
}

void OperatorMediaSourceSession::pause() {
  if (!isPlaying_) return;
  if (currentRun_) {
    std::lock_guard guard(playbackLock_);
    storedElapsed_ =
        std::min(omss::positionAt(*currentRun_, hostClockNanoseconds()), storedCurrentDuration_);
    storedProgressGeneration_ = noProgressGeneration;
  }
  const bool crossfading = outgoingRun_.has_value();
  const std::shared_ptr<MediaCrossfadeVoice> voice = currentRun_ ? currentRun_->voice : nullptr;
  stopPlayback(true);
  // No half-mixed picture stays on air.
  if (crossfading && voice) {
    if (!voice->hasVideo())
      publishStill(blackVideoImage());
    else if (std::optional<PixelBuffer> latest = voice->storedLatestFrame())
      publishHeldPicture(std::move(*latest));
  }
  publishTransport(true);
}

void OperatorMediaSourceSession::advance(bool playImmediately,
                                         std::optional<int> remainingAttempts) {
  stopPlayback(true);
  std::optional<Uuid> next;
  if (transport_) next = transport_->advance(mediaSettings_.loopsPlaylist);
  if (next) {
    currentItemID_ = next;
    positionReset();
    if (playImmediately)
      beginPlayback(remainingAttempts);
    else
      cueCurrentItem(remainingAttempts, false);
    return;
  }
  {
    std::lock_guard guard(playbackLock_);
    storedElapsed_ = storedCurrentDuration_;
    storedProgressGeneration_ = noProgressGeneration;
  }
  publishTransport(true);
  postAutomationEvent(AutomationTrigger::playlistFinished);
}

void OperatorMediaSourceSession::goBack(bool playImmediately) {
  stopPlayback(true);
  currentItemID_ = transport_ ? transport_->goBack(mediaSettings_.loopsPlaylist) : std::nullopt;
  positionReset();
  if (playImmediately)
    beginPlayback(std::nullopt);
  else
    cueCurrentItem(std::nullopt, false);
}

void OperatorMediaSourceSession::jump(int index) {
  if (index < 0 || index >= static_cast<int>(mediaSettings_.items.size())) return;
  const Uuid target = mediaSettings_.items[static_cast<std::size_t>(index)].id;
  if (stepWithCrossfade(target)) return;
  const bool wasPlaying = isPlaying_;
  stopPlayback(true);
  if (transport_) {
    const std::vector<Uuid>& order = transport_->order.itemIDs;
    if (std::find(order.begin(), order.end(), target) != order.end())
      transport_->currentItemID = target;
  }
  currentItemID_ = transport_ ? transport_->currentItemID : std::nullopt;
  positionReset();
  if (wasPlaying)
    beginPlayback(std::nullopt);
  else
    cueCurrentItem(std::nullopt, false);
}

void OperatorMediaSourceSession::seek(double to, bool precise) {
  {
    std::lock_guard guard(playbackLock_);
    if (storedIsStopped_) return;
  }
  if (!currentItem()) return;
  double target = 0;
  {
    std::lock_guard guard(playbackLock_);
    const double duration = storedCurrentDuration_;
    if (std::isfinite(to) && std::isfinite(duration) && duration > 0)
      target = std::clamp(to, 0.0, std::max(0.0, duration - 0.1));
    storedElapsed_ = target;
    storedProgressGeneration_ = noProgressGeneration;
  }
  isAtEndOfItem_ = false;
  if (isPlaying_)
    beginPlayback(std::nullopt);
  else
    cueCurrentItem(std::nullopt, precise);
}

void OperatorMediaSourceSession::skipUnplayableItem(bool playImmediately, int remainingAttempts) {
  if (remainingAttempts > 1) {
    advance(playImmediately, remainingAttempts - 1);
    return;
  }
  stopPlayback(true);
  isPlaying_ = false;
  publishTransport(true);
  VorlanticLog::video().default_("{}: {}", inputName_, noPlayableItemLog);
}

void OperatorMediaSourceSession::rewindHoldingPlayState() {
  {
    std::lock_guard guard(playbackLock_);
    if (storedIsStopped_) return;
  }
  rebuildTransport(mediaSettings_.shufflesFiles);
  positionReset();
  startOrCue();
}

void OperatorMediaSourceSession::enterProgram() {
  if (mediaSettings_.playsContinuously) return;
  if (mediaSettings_.playsOnProgramIn)
    play(mediaSettings_.restartsPlaylistOnProgramIn);
  else if (mediaSettings_.restartsPlaylistOnProgramIn)
    rewindHoldingPlayState();
}

void OperatorMediaSourceSession::exitProgram() {
  if (!mediaSettings_.playsContinuously && mediaSettings_.pausesOnProgramOut) pause();
}

// Playlist changes

void OperatorMediaSourceSession::changeSettings(const MediaFileInputSettings& settings) {
  const std::vector<MediaPlaylistItem> oldItems = mediaSettings_.items;
  const bool oldShuffle = mediaSettings_.shufflesFiles;
  mediaSettings_ = settings;
  std::map<Uuid, std::string> oldPaths, newPaths;
  for (const MediaPlaylistItem& item : oldItems) oldPaths.emplace(item.id, item.filePath);
  for (const MediaPlaylistItem& item : settings.items) newPaths.emplace(item.id, item.filePath);
  {
    std::lock_guard guard(playbackLock_);
    normalizesLoudness_ = settings.normalizesLoudness;
    std::erase_if(itemDurations_, [&](const auto& entry) {
      const auto was = oldPaths.find(entry.first);
      const auto is = newPaths.find(entry.first);
      return was == oldPaths.end() || is == newPaths.end() || was->second != is->second;
    });
  }
  const bool shuffleChanged = oldShuffle != settings.shufflesFiles;
  if (oldItems != settings.items || shuffleChanged) takeOnPlaylistChange(shuffleChanged);
  prefetchItemDurations(settings.items);
  if (isPlaying_) prepareEndHandover();
}

void OperatorMediaSourceSession::takeOnPlaylistChange(bool shuffleChanged) {
  {
    std::lock_guard guard(playbackLock_);
    if (storedIsStopped_) return;
  }
  if (!transport_) return;
  const std::optional<Uuid> remembered = currentItemID_;
  std::vector<Uuid> ids;
  for (const MediaPlaylistItem& item : mediaSettings_.items) ids.push_back(item.id);
  if (shuffleChanged) {
    transport_ = MediaPlaylistTransport(ids, mediaSettings_.shufflesFiles, random_);
    if (remembered && std::find(transport_->order.itemIDs.begin(), transport_->order.itemIDs.end(),
                                *remembered) != transport_->order.itemIDs.end())
      transport_->currentItemID = remembered;
  } else {
    transport_->reconcile(ids, mediaSettings_.shufflesFiles, random_);
  }
  currentItemID_ = transport_->currentItemID;
  if (currentItemID_ == remembered) {
    publishTransport(true);
    return;
  }
  positionReset();
  startOrCue();
}

void OperatorMediaSourceSession::rescanFolder() {
  {
    std::lock_guard guard(playbackLock_);
    if (storedIsStopped_) return;
  }
  std::optional<std::vector<MediaPlaylistItem>> items = rescannedItems(mediaSettings_);
  if (!items || *items == mediaSettings_.items) return;
  mediaSettings_.items = *items;
  {
    std::lock_guard guard(playbackLock_);
    itemDurations_.clear();
  }
  std::vector<Uuid> ids;
  for (const MediaPlaylistItem& item : *items) ids.push_back(item.id);
  if (!transport_)
    transport_ = MediaPlaylistTransport(ids, mediaSettings_.shufflesFiles, random_);
  else
    transport_->reconcile(ids, mediaSettings_.shufflesFiles, random_);
  currentItemID_ = transport_->currentItemID;
  publishTransport(true);
  prefetchItemDurations(*items);
  if (folderRescanHandler_)
    MainQueue::shared().async(
        [handler = folderRescanHandler_, items = std::move(*items)] { handler(items); });
}

}  // namespace vorlantic
