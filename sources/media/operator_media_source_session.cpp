#include "sources/media/operator_media_source_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "audio/crossfade_audio_stream.h"
#include "audio/engine/live/live_audio_output_controller.h"
#include "audio/engine/live/live_audio_worker.h"
#include "audio/engine/live/media_audio_sample.h"
#include "audio/meters/input_audio_activity_meter_store.h"
#include "model/input/input_synchronization_delay.h"
#include "model/text/path_standardizing.h"
#include "platform/error.h"
#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/media_host_clock.h"
#include "platform/serial_queue.h"
#include "sources/framework/source_delay_errors.h"
#include "sources/framework/source_delay_runtime.h"
#include "sources/media/media_crossfade.h"
#include "sources/media/media_file_reader.h"
#include "sources/media/media_transport_store.h"
#include "video/hub/live_video_frame_store.h"
#include "video/picture/input_noise_reduction.h"
#include "video/program/composite_render_configuration_store.h"

namespace vorlantic {

namespace operator_media_source_session {

const std::string prefix = "fi.quolbaxen.Vorlantic.operator.media.";

std::string uppercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// When a sample of a run falls due on the host clock; none for one to drop.
std::optional<std::uint64_t> dueUptime(const MediaPlaybackRun& run, double t) {
  if (!std::isfinite(t)) return std::nullopt;
  const double offset = std::max(0.0, t - run.startTime);
  if (offset > OperatorMediaSourceSession::maximumSampleOffsetSeconds) return std::nullopt;
  return run.startedUptime + static_cast<std::uint64_t>(offset * 1e9);
}

// Where in the file a run is at an uptime: its start until it begins.
double positionAt(const MediaPlaybackRun& run, std::uint64_t uptime) {
  return run.startTime +
         (uptime > run.startedUptime ? static_cast<double>(uptime - run.startedUptime) / 1e9 : 0);
}

// The frames of one piece of sound at a rate; none for a rate that is unusable.
std::int64_t soundPieceFrames(double rate) {
  if (!(rate > 0)) return 0;
  return std::max<std::int64_t>(
      1, std::llround(
             rate * static_cast<double>(OperatorMediaSourceSession::soundPieceNanoseconds) / 1e9));
}

float linearGain(double decibels) {
  return decibels == 0 ? 1.0f : static_cast<float>(std::pow(10.0, decibels / 20.0));
}

}  // namespace operator_media_source_session

namespace omss = operator_media_source_session;

// MediaPlaybackToken

bool MediaPlaybackToken::waitUntil(std::uint64_t dueUptime) {
  std::unique_lock guard(lock_);
  while (!isCancelled_) {
    const std::uint64_t now = hostClockNanoseconds();
    if (now >= dueUptime) return true;
    condition_.wait_for(guard, std::chrono::nanoseconds(dueUptime - now));
  }
  return false;
}

bool MediaPlaybackToken::isCancelled() {
  std::lock_guard guard(lock_);
  return isCancelled_;
}

bool MediaPlaybackToken::beginPublishing() {
  std::lock_guard guard(lock_);
  if (isCancelled_) return false;
  ++publishingCount_;
  return true;
}

void MediaPlaybackToken::endPublishing() {
  std::lock_guard guard(lock_);
  if (--publishingCount_ == 0) condition_.notify_all();
}

void MediaPlaybackToken::cancelAndWait() {
  std::unique_lock guard(lock_);
  isCancelled_ = true;
  condition_.notify_all();
  condition_.wait(guard, [this] { return publishingCount_ == 0; });
}

// Making and the interface

OperatorMediaSourceSession::QueueLabels OperatorMediaSourceSession::queueLabels(
    const Uuid& inputID) {
  const std::string id = omss::uppercase(inputID.string());
  return {omss::prefix + id,
          omss::prefix + "video." + id,
          omss::prefix + "audio." + id,
          omss::prefix + "video.b." + id,
          omss::prefix + "audio.b." + id,
          std::string(SourceDelayQueueLabel::mediaFile) + id};
}

std::shared_ptr<OperatorMediaSourceSession> OperatorMediaSourceSession::make(
    Collaborators collaborators) {
  return std::make_shared<OperatorMediaSourceSession>(std::move(collaborators));
}

OperatorMediaSourceSession::OperatorMediaSourceSession(Collaborators c)
    : inputID_(c.input.id),
      inputName_(c.input.name),
      liveVideoFrames_(std::move(c.liveVideoFrames)),
      liveAudioOutput_(std::move(c.liveAudioOutput)),
      mediaScheduling_(c.mediaScheduling.expired()
                           ? std::weak_ptr<const LiveAudioMediaScheduling>(liveAudioOutput_)
                           : std::move(c.mediaScheduling)),
      transportStore_(std::move(c.transportStore)),
      configurationStore_(std::move(c.configurationStore)),
      delayConfiguration_(c.delayConfiguration),
      statusHandler_(std::move(c.statusHandler)),
      folderRescanHandler_(std::move(c.folderRescanHandler)),
      automationEventHandler_(std::move(c.automationEventHandler)),
      random_(c.random ? std::move(c.random) : systemMediaRandomSource()),
      pictureLatenessProbe_(std::move(c.pictureLatenessProbe)),
      soundReleaseProbe_(std::move(c.soundReleaseProbe)),
      labels_(queueLabels(c.input.id)),
      queue_(std::make_unique<SerialQueue>(labels_.session)),
      videoQueue_(std::make_unique<SerialQueue>(labels_.video)),
      audioQueue_(std::make_unique<SerialQueue>(labels_.audio)),
      secondVideoQueue_(std::make_unique<SerialQueue>(labels_.secondVideo)),
      secondAudioQueue_(std::make_unique<SerialQueue>(labels_.secondAudio)),
      probeQueue_(std::make_unique<SerialQueue>(omss::prefix + "probe." +
                                                omss::uppercase(c.input.id.string()))),
      synchronizationDelayMilliseconds_(c.input.synchronizationDelay.milliseconds),
      crossfadeCompositor_(std::make_unique<MediaCrossfadeCompositor>()) {
  if (const auto* media = c.input.source.as<MediaFileInputSettings>()) mediaSettings_ = *media;
  normalizesLoudness_ = mediaSettings_.normalizesLoudness;
}

OperatorMediaSourceSession::~OperatorMediaSourceSession() {
  // Readers hold the session strongly while they read; the last one out lands here on
  // its own lane, so the lanes are let go of rather than joined.
  audioDrainTimer_.cancel();
  handoverTimer_.cancel();
  retireTimer_.cancel();
  transportTimer_.cancel();
  if (outgoingRun_) outgoingRun_->token->cancelAndWait();
  if (playbackToken_) playbackToken_->cancelAndWait();
  std::shared_ptr<DelayLine> line;
  {
    std::lock_guard guard(playbackLock_);
    line = std::move(storedDelayRuntime_);
  }
  if (line) line->stop();
}

template <class F>
void OperatorMediaSourceSession::enqueue(F work) {
  queue_->async([weak = weak_from_this(), work = std::move(work)] {
    if (const std::shared_ptr<OperatorMediaSourceSession> self = weak.lock()) work(*self);
  });
}

void OperatorMediaSourceSession::start() {
  enqueue([](OperatorMediaSourceSession& s) { s.startWork(); });
}

void OperatorMediaSourceSession::stop() {
  enqueue([](OperatorMediaSourceSession& s) { s.stopWork(); });
}

void OperatorMediaSourceSession::updateSynchronizationDelay(
    const InputSynchronizationDelay& delay) {
  const SourceDelayConfiguration configuration = SourceDelayConfiguration::make(
      inputID_, delay.milliseconds, delayConfiguration_.makeLimits());
  {
    std::lock_guard guard(stateLock_);
    synchronizationDelayMilliseconds_ = delay.milliseconds;
  }
  {
    std::lock_guard guard(audioPresentationLock_);
    audioPresentationScheduler_.restart();
  }
  if (const std::shared_ptr<DelayLine> line = delayLine()) line->update(configuration);
}

void OperatorMediaSourceSession::updateMediaLoudnessGains(
    const std::map<std::string, double>& gains) {
  std::lock_guard guard(playbackLock_);
  loudnessGainsByPath_ = gains;
}

void OperatorMediaSourceSession::playMedia(bool restartPlaylist) {
  enqueue([restartPlaylist](OperatorMediaSourceSession& s) { s.play(restartPlaylist); });
}
void OperatorMediaSourceSession::pauseMedia() {
  enqueue([](OperatorMediaSourceSession& s) { s.pause(); });
}
void OperatorMediaSourceSession::nextMediaItem() {
  enqueue([](OperatorMediaSourceSession& s) {
    std::optional<Uuid> target;
    if (s.transport_)
      target = MediaPlaylistTransport(*s.transport_).advance(s.mediaSettings_.loopsPlaylist);
    if (!s.stepWithCrossfade(target)) s.advance(s.isPlaying_, std::nullopt);
  });
}
void OperatorMediaSourceSession::previousMediaItem() {
  enqueue([](OperatorMediaSourceSession& s) {
    std::optional<Uuid> target;
    if (s.transport_)
      target = MediaPlaylistTransport(*s.transport_).goBack(s.mediaSettings_.loopsPlaylist);
    if (!s.stepWithCrossfade(target)) s.goBack(s.isPlaying_);
  });
}
void OperatorMediaSourceSession::goToMediaItem(int index) {
  enqueue([index](OperatorMediaSourceSession& s) { s.jump(index); });
}
void OperatorMediaSourceSession::restartCurrentMediaItem() {
  enqueue([](OperatorMediaSourceSession& s) {
    s.positionReset();
    s.startOrCue();
  });
}
void OperatorMediaSourceSession::seekMedia(double to, bool precise) {
  enqueue([to, precise](OperatorMediaSourceSession& s) { s.seek(to, precise); });
}
void OperatorMediaSourceSession::reshuffleMedia() {
  enqueue([](OperatorMediaSourceSession& s) {
    s.rebuildTransport(true);
    s.positionReset();
    s.startOrCue();
  });
}
void OperatorMediaSourceSession::updateMediaSettings(const MediaFileInputSettings& settings) {
  enqueue([settings](OperatorMediaSourceSession& s) { s.changeSettings(settings); });
}
void OperatorMediaSourceSession::refreshImages() {
  enqueue([](OperatorMediaSourceSession& s) { s.rescanFolder(); });
}
void OperatorMediaSourceSession::mediaDidEnterProgram() {
  enqueue([](OperatorMediaSourceSession& s) { s.enterProgram(); });
}
void OperatorMediaSourceSession::mediaDidExitProgram() {
  enqueue([](OperatorMediaSourceSession& s) { s.exitProgram(); });
}

bool OperatorMediaSourceSession::isPlayingForTesting() {
  return queue_->sync([this] { return isPlaying_; });
}

double OperatorMediaSourceSession::elapsedForTesting() {
  std::lock_guard guard(playbackLock_);
  return storedElapsed_;
}

// Helpers

bool OperatorMediaSourceSession::isReadableFile(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return ::access(path.c_str(), R_OK) == 0;
}

std::optional<std::vector<MediaPlaylistItem>> OperatorMediaSourceSession::rescannedItems(
    const MediaFileInputSettings& settings) {
  if (!settings.folderPath) return std::nullopt;
  std::map<std::string, Uuid> idsByPath;
  for (const MediaPlaylistItem& stored : settings.items)
    idsByPath[standardizedPath(stored.filePath)] = stored.id;
  std::vector<MediaPlaylistItem> items;
  for (const std::filesystem::path& file : MediaFileReader::mediaFiles(*settings.folderPath)) {
    const std::string path = standardizedPath(file.string());
    const auto found = idsByPath.find(path);
    items.push_back({found != idsByPath.end() ? found->second : Uuid::random(), path});
  }
  return items;
}

std::vector<audio::AudioBlock> OperatorMediaSourceSession::splitScaled(
    const audio::AudioBlock& block, std::int64_t maximumFrameCount, float gain) {
  std::vector<audio::AudioBlock> pieces;
  const std::int64_t frames = block.frameCount();
  const double rate = block.sampleRate();
  if (!block.hasData() || frames <= 0 || !(rate > 0) || maximumFrameCount <= 0) {
    pieces.push_back(block);
    return pieces;
  }
  if (gain == 1.0f && frames <= maximumFrameCount) {
    pieces.push_back(block);
    return pieces;
  }
  pieces.reserve(static_cast<std::size_t>((frames + maximumFrameCount - 1) / maximumFrameCount));
  for (std::int64_t start = 0; start < frames; start += maximumFrameCount) {
    const std::int64_t count = std::min(maximumFrameCount, frames - start);
    const std::int64_t time =
        block.presentationTimeNanoseconds() +
        static_cast<std::int64_t>(std::llround(static_cast<double>(start) * 1e9 / rate));
    std::optional<audio::AudioBlock> piece = audio::AudioBlock::make(
        rate, block.channelCount(), count, time, [&](std::span<float* const> planes) {
          for (std::size_t c = 0; c < planes.size(); ++c) {
            const float* from = block.plane(c).data() + start;
            float* to = planes[c];
            if (gain == 1.0f) {
              std::copy(from, from + count, to);
            } else {
              for (std::int64_t i = 0; i < count; ++i) to[i] = from[i] * gain;
            }
          }
        });
    if (!piece) {
      // Nothing plays twice or goes missing: the rest goes as it is.
      pieces.push_back(block.withPresentationTime(time));
      break;
    }
    pieces.push_back(std::move(*piece));
  }
  return pieces;
}

float OperatorMediaSourceSession::loudnessGain(const std::map<std::string, double>& gainsByPath,
                                               const std::string& standardizedFilePath,
                                               bool normalizesLoudness) {
  // The show hands one map for all its inputs: an input levelling nothing plays as is.
  if (!normalizesLoudness) return 1;
  const auto found = gainsByPath.find(standardizedFilePath);
  return found == gainsByPath.end() ? 1.0f : omss::linearGain(found->second);
}

std::shared_ptr<const StillImage> OperatorMediaSourceSession::blackVideoImage() {
  static const std::shared_ptr<const StillImage> black = [] {
    constexpr int width = 1920, height = 1080;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0);
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return StillImage::make(width, height, std::move(rgba));
  }();
  return black;
}

std::shared_ptr<OperatorMediaSourceSession::DelayLine> OperatorMediaSourceSession::delayLine() {
  std::lock_guard guard(playbackLock_);
  return storedDelayRuntime_;
}

SerialQueue& OperatorMediaSourceSession::laneQueue(int lane, bool video) {
  if (lane == 0) return video ? *videoQueue_ : *audioQueue_;
  return video ? *secondVideoQueue_ : *secondAudioQueue_;
}

const MediaPlaylistItem* OperatorMediaSourceSession::currentItem() const {
  if (!currentItemID_) return nullptr;
  for (const MediaPlaylistItem& item : mediaSettings_.items)
    if (item.id == *currentItemID_) return &item;
  return nullptr;
}

int OperatorMediaSourceSession::attemptBudget(std::optional<int> remainingAttempts) const {
  return remainingAttempts.value_or(
      std::max<int>(1, static_cast<int>(mediaSettings_.items.size())));
}

// Starting and stopping

void OperatorMediaSourceSession::startWork() {
  if (mediaSettings_.folderPath) {
    std::error_code error;
    if (std::filesystem::is_directory(*mediaSettings_.folderPath, error)) {
      if (std::optional<std::vector<MediaPlaylistItem>> items = rescannedItems(mediaSettings_);
          items && *items != mediaSettings_.items) {
        mediaSettings_.items = *items;
        if (folderRescanHandler_)
          MainQueue::shared().async(
              [handler = folderRescanHandler_, items = std::move(*items)] { handler(items); });
      }
    }
  }
  prepare();
}

void OperatorMediaSourceSession::prepare() {
  {
    std::lock_guard guard(playbackLock_);
    if (storedIsStopped_) return;
  }
  std::int64_t milliseconds;
  {
    std::lock_guard guard(stateLock_);
    milliseconds = synchronizationDelayMilliseconds_;
  }
  std::optional<SourceDelayConfiguration> configuration;
  try {
    configuration =
        SourceDelayConfiguration::make(inputID_, milliseconds, delayConfiguration_.makeLimits());
  } catch (const std::exception& error) {
    if (statusHandler_) statusHandler_(OperatorSourceLifecycleState::offline(error.what()));
    return;
  }
  std::weak_ptr<OperatorMediaSourceSession> weak = weak_from_this();
  auto line = std::make_shared<DelayLine>(
      SourceDelayBuffer<MediaDelayedSample>(*configuration), labels_.delay,
      std::chrono::milliseconds(delayConfiguration_.pollIntervalMilliseconds),
      delayConfiguration_.statisticsIntervalMilliseconds,
      [] { return MediaHostClock::currentTimestamp(); },
      [weak] {
        const auto self = weak.lock();
        return MediaDuration(self ? static_cast<std::int64_t>(self->soundLeadNanoseconds())
                                  : std::int64_t{0});
      },
      DelayLine::DurationSource(), MediaDuration(), &SourceDelayMemoryLedger::shared(),
      [weak](DelayLine::Sample& sample) {
        if (const auto self = weak.lock()) self->release(sample.payload, sample.descriptor);
      },
      [](const SourceDelayBufferStatistics&) {}, [](const std::optional<std::string>&) {});
  {
    std::lock_guard guard(playbackLock_);
    storedDelayRuntime_ = std::move(line);
  }
  rebuildTransport(mediaSettings_.shufflesFiles);
  positionReset();
  publishTransport(true);
  if (statusHandler_) statusHandler_(OperatorSourceLifecycleState::running());
  prefetchItemDurations(mediaSettings_.items);
  if (mediaSettings_.playsContinuously)
    beginPlayback(std::nullopt);
  else
    cueCurrentItem(std::nullopt, false);
}

void OperatorMediaSourceSession::stopWork() {
  {
    std::lock_guard guard(playbackLock_);
    storedIsStopped_ = true;
  }
  stopPlayback(false);
  std::shared_ptr<DelayLine> line;
  {
    std::lock_guard guard(playbackLock_);
    line = std::move(storedDelayRuntime_);
  }
  if (line) line->stop();
  clearPublishedMedia();
  MainQueue::shared().async([store = transportStore_, id = inputID_] {
    if (const auto transport = store.lock()) transport->remove(id);
  });
  if (statusHandler_) statusHandler_(OperatorSourceLifecycleState::stopped());
}

void OperatorMediaSourceSession::stopPlayback(bool keepingFrame) {
  isAtEndOfItem_ = false;
  ++playbackGeneration_;
  if (playbackToken_) {
    playbackToken_->cancelAndWait();
    playbackToken_.reset();
  }
  playbackStartedUptime_.reset();
  isPlaying_ = false;
  handoverTimer_.cancel();
  handoverTimer_ = {};
  dropOutgoing();
  ++stepRequest_;
  currentRun_.reset();
  {
    std::lock_guard guard(crossfadeLock_);
    storedOverlap_.reset();
  }
  audioDrainTimer_.cancel();
  audioStream_.reset();
  {
    std::lock_guard guard(audioPresentationLock_);
    audioPresentationScheduler_.restart();
  }
  if (const auto output = liveAudioOutput_.lock())
    if (const auto worker = output->worker()) worker->reset(inputID_);
  if (!keepingFrame)
    if (const auto hub = liveVideoFrames_.lock()) {
      hub->noiseReduction().discardPending(inputID_);
      hub->withdrawFrame(inputID_);
    }
}

void OperatorMediaSourceSession::clearPublishedMedia() {
  if (const auto output = liveAudioOutput_.lock()) {
    if (const auto worker = output->worker()) worker->reset(inputID_);
    if (const auto& meters = output->inputActivityMeters()) meters->reset(inputID_);
  }
  if (const auto hub = liveVideoFrames_.lock()) {
    hub->noiseReduction().discardPending(inputID_);
    hub->withdrawFrame(inputID_);
  }
}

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

// Durations

double OperatorMediaSourceSession::measuredDuration(const MediaPlaylistItem& item) {
  {
    std::lock_guard guard(playbackLock_);
    if (const auto found = itemDurations_.find(item.id); found != itemDurations_.end())
      return found->second;
  }
  const double duration = MediaFileReader::duration(item.filePath);
  std::lock_guard guard(playbackLock_);
  itemDurations_[item.id] = duration;
  return duration;
}

double OperatorMediaSourceSession::cachedDuration(const Uuid& itemID) {
  std::lock_guard guard(playbackLock_);
  const auto found = itemDurations_.find(itemID);
  return found == itemDurations_.end() ? 0 : found->second;
}

std::vector<double> OperatorMediaSourceSession::usableDurations(const std::vector<Uuid>& ids) {
  std::vector<double> durations;
  for (const Uuid& id : ids) {
    const auto item = std::find_if(mediaSettings_.items.begin(), mediaSettings_.items.end(),
                                   [&](const MediaPlaylistItem& each) { return each.id == id; });
    if (item == mediaSettings_.items.end() || !isReadableFile(item->filePath)) continue;
    durations.push_back(cachedDuration(id));
  }
  return durations;
}

double OperatorMediaSourceSession::fadeSetting() const {
  return mediaSettings_.crossfadeDuration > 0 && mediaSettings_.advancesToNextItem
             ? mediaSettings_.crossfadeDuration
             : 0;
}

std::optional<double> OperatorMediaSourceSession::followingItemsDuration() {
  if (mediaSettings_.loopsPlaylist) return std::nullopt;
  if (!transport_ || !currentItemID_) return 0.0;
  const std::vector<Uuid>& order = transport_->order.itemIDs;
  const auto at = std::find(order.begin(), order.end(), *currentItemID_);
  if (at == order.end()) return 0.0;
  double current;
  {
    std::lock_guard guard(playbackLock_);
    current = storedCurrentDuration_;
  }
  std::vector<double> durations{current};
  for (double each : usableDurations(std::vector<Uuid>(at + 1, order.end())))
    durations.push_back(each);
  return MediaCrossfadeTiming::playingTime(durations, fadeSetting()) - current;
}

std::optional<double> OperatorMediaSourceSession::wholePlaylistDuration() {
  if (mediaSettings_.loopsPlaylist || !transport_) return std::nullopt;
  return MediaCrossfadeTiming::playingTime(usableDurations(transport_->order.itemIDs),
                                           fadeSetting());
}

double OperatorMediaSourceSession::remainingPlaylistDuration() {
  if (!transport_ || !currentItemID_) return 0;
  const std::vector<Uuid>& order = transport_->order.itemIDs;
  if (std::find(order.begin(), order.end(), *currentItemID_) == order.end()) return 0;
  double left;
  {
    std::lock_guard guard(playbackLock_);
    left = std::max(0.0, storedCurrentDuration_ - storedElapsed_);
  }
  return left + followingItemsDuration().value_or(0);
}

void OperatorMediaSourceSession::prefetchItemDurations(
    const std::vector<MediaPlaylistItem>& items) {
  std::vector<MediaPlaylistItem> unknown;
  for (const MediaPlaylistItem& item : items) {
    if (!isReadableFile(item.filePath)) continue;
    std::lock_guard guard(playbackLock_);
    if (!itemDurations_.contains(item.id)) unknown.push_back(item);
  }
  if (unknown.empty()) return;
  probeQueue_->async([weak = weak_from_this(), unknown = std::move(unknown)] {
    for (const MediaPlaylistItem& item : unknown) {
      const auto self = weak.lock();
      if (!self) return;
      self->measuredDuration(item);
      self->enqueue([](OperatorMediaSourceSession& s) {
        {
          std::lock_guard guard(s.playbackLock_);
          if (s.storedIsStopped_) return;
        }
        s.publishTransport(true);
      });
    }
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
  probeQueue_->async([weak = weak_from_this(), item = *item, generation, budget] {
    const auto self = weak.lock();
    if (!self) return;
    const MediaFileReader::Tracks tracks = MediaFileReader::tracks(item.filePath);
    std::optional<double> duration;
    if (tracks.hasVideo || tracks.hasAudio) duration = self->measuredDuration(item);
    self->enqueue([item, tracks, duration, generation, budget](OperatorMediaSourceSession& s) {
      if (s.playbackGeneration_ != generation) return;
      s.continueBeginPlayback(item, tracks.hasVideo, tracks.hasAudio, duration, budget);
    });
  });
}

void OperatorMediaSourceSession::continueBeginPlayback(const MediaPlaylistItem& item, bool hasVideo,
                                                       bool hasAudio,
                                                       std::optional<double> duration, int budget) {
  if ((!hasVideo && !hasAudio) || !duration) {
    skipUnplayableItem(true, budget);
    return;
  }
  stopPlayback(true);
  isPlaying_ = true;
  if (mediaSettings_.crossfadeDuration > 0) {
    std::int64_t rate = 0;
    if (const auto output = liveAudioOutput_.lock()) rate = output->runningSampleRate();
    audioStream_ = std::make_shared<audio::CrossfadeAudioStream>(rate >= 1 ? rate : 48000,
                                                                 crossfadeChannelCount);
  }
  const std::uint64_t now = hostClockNanoseconds();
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
  startReaders(run, token, hasVideo, hasAudio);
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

// Reading

void OperatorMediaSourceSession::noteElapsed(const MediaPlaybackRun& run, double t) {
  std::lock_guard guard(playbackLock_);
  if (run.generation == storedProgressGeneration_) storedElapsed_ = std::max(storedElapsed_, t);
}

void OperatorMediaSourceSession::readVideo(const MediaPlaybackRun& run,
                                           const std::shared_ptr<MediaPlaybackToken>& token,
                                           std::shared_ptr<MediaTrackReader> reader,
                                           std::shared_ptr<MediaReaderSample> first) {
  if (!reader)
    reader = MediaFileReader::makeReader(run.item.filePath, MediaTrackType::video, run.startTime);
  if (!reader) {
    readerEnded(run, true);
    return;
  }
  while (!token->isCancelled()) {
    std::optional<MediaReaderSample> sample;
    if (first) {
      sample = std::move(*first);
      first.reset();
    } else {
      sample = reader->next();
    }
    if (!sample) break;
    auto* picture = std::get_if<MediaReaderPicture>(&*sample);
    if (!picture || !picture->buffer) continue;
    const double t = static_cast<double>(picture->presentationTimeNanoseconds) / 1e9;
    const std::optional<std::uint64_t> due = omss::dueUptime(run, t);
    if (!due) continue;
    if (!token->waitUntil(*due)) return;
    noteElapsed(run, t);
    if (!token->beginPublishing()) return;
    if (run.readers) run.readers->noteMedia();
    deliverVideo(std::move(picture->buffer), picture->durationNanoseconds, run);
    token->endPublishing();
    if (pictureLatenessProbe_) pictureLatenessProbe_(hostClockNanoseconds() - *due);
    publishProgress(run, t);
  }
  if (!token->isCancelled()) readerEnded(run, true);
}

void OperatorMediaSourceSession::readAudio(const MediaPlaybackRun& run,
                                           const std::shared_ptr<MediaPlaybackToken>& token,
                                           std::shared_ptr<MediaTrackReader> reader) {
  struct Finish {
    const MediaPlaybackRun& run;
    ~Finish() {
      if (run.audioStream) run.audioStream->finish(run.audioWriter);
    }
  } finish{run};
  std::optional<int> rate;
  if (run.audioStream) rate = static_cast<int>(run.audioStream->sampleRate());
  if (!reader)
    reader =
        MediaFileReader::makeReader(run.item.filePath, MediaTrackType::audio, run.startTime, rate);
  if (!reader) {
    // A sound-only item that cannot be read ends as a failing picture track does, so
    // that the playlist goes on.
    readerEnded(run, run.advancesPlaylistAtEnd);
    return;
  }
  const std::string key = standardizedPath(run.item.filePath);
  std::optional<std::uint64_t> soundEnd;  // the due uptime after the last piece handed on
  while (!token->isCancelled()) {
    std::optional<MediaReaderSample> sample = reader->next();
    if (!sample) break;
    auto* block = std::get_if<audio::AudioBlock>(&*sample);
    if (!block) continue;
    float gain;
    {
      std::lock_guard guard(playbackLock_);
      gain = loudnessGain(loudnessGainsByPath_, key, normalizesLoudness_);
    }
    for (const audio::AudioBlock& piece :
         splitScaled(*block, omss::soundPieceFrames(block->sampleRate()), gain)) {
      const double t = static_cast<double>(piece.presentationTimeNanoseconds()) / 1e9;
      const std::optional<std::uint64_t> due = omss::dueUptime(run, t);
      if (!due) continue;
      const double seconds =
          piece.sampleRate() > 0 ? static_cast<double>(piece.frameCount()) / piece.sampleRate() : 0;
      const auto length =
          static_cast<std::uint64_t>(std::clamp(seconds, 0.0, maximumSampleOffsetSeconds) * 1e9);
      // Sound goes on its lead ahead, stamped with when it is due (into the crossfade
      // stream at its due time): it then lands with the pictures of the same file time,
      // however late this reader wakes.
      const std::uint64_t lead = soundLeadNanoseconds();
      if (!token->waitUntil(*due > lead ? *due - lead : 0)) return;
      if (run.advancesPlaylistAtEnd) {
        // What has played by now, not the piece handed on ahead.
        const double played = std::min(t, omss::positionAt(run, hostClockNanoseconds()));
        noteElapsed(run, played);
        publishProgress(run, played);
      }
      soundEnd = *due + length;
      if (run.audioStream) {
        const double from = run.voice ? run.voice->gain(*due) : 1;
        const double to = run.voice ? run.voice->gain(*due + length) : 1;
        if (!token->beginPublishing()) return;
        if (run.readers) run.readers->noteMedia();
        run.audioStream->write(piece, *due, from, to, run.audioWriter, hostClockNanoseconds());
        token->endPublishing();
        continue;
      }
      if (!token->beginPublishing()) return;
      if (run.readers) run.readers->noteMedia();
      publishAudio(piece, *due);
      token->endPublishing();
    }
  }
  if (token->isCancelled()) return;
  // The item ends when its last sound has played, not when it was handed on.
  if (run.advancesPlaylistAtEnd && soundEnd && !token->waitUntil(*soundEnd)) return;
  readerEnded(run, run.advancesPlaylistAtEnd);
}

// Delivery

void OperatorMediaSourceSession::publishVideo(PixelBuffer picture,
                                              std::int64_t durationNanoseconds) {
  TimestampedMediaSampleDescriptor descriptor;
  try {
    descriptor.timing.presentationTime = MediaHostClock::currentTimestamp();
    descriptor.timing.duration = MediaDuration(std::max<std::int64_t>(0, durationNanoseconds));
  } catch (const std::exception&) {
    return;
  }
  descriptor.sourceID = inputID_;
  descriptor.streamKind = MediaStreamKind::video;
  std::shared_ptr<DelayLine> line;
  {
    std::lock_guard guard(playbackLock_);
    descriptor.timing.sequenceNumber = ++videoSequenceNumber_;
    line = storedDelayRuntime_;
  }
  if (!line) return;
  const auto bytes =
      static_cast<std::int64_t>(picture.bytesPerRow() * static_cast<std::size_t>(picture.height()));
  auto onward = [line, descriptor, bytes](PixelBuffer cleaned) {
    line->enqueue(descriptor, MediaDelayedSample{std::move(cleaned), {}}, bytes);
  };
  if (const auto hub = liveVideoFrames_.lock())
    hub->noiseReduction().route(inputID_, std::move(picture),
                                descriptor.timing.presentationTime.nanoseconds(), onward);
  else
    onward(std::move(picture));
}

void OperatorMediaSourceSession::publishStill(std::shared_ptr<const StillImage> image) {
  if (!image) return;
  TimestampedMediaSampleDescriptor descriptor;
  try {
    descriptor.timing.presentationTime = MediaHostClock::currentTimestamp();
  } catch (const std::exception&) {
    return;
  }
  descriptor.sourceID = inputID_;
  descriptor.streamKind = MediaStreamKind::video;
  {
    std::lock_guard guard(playbackLock_);
    descriptor.timing.sequenceNumber = videoSequenceNumber_;
  }
  if (const auto hub = liveVideoFrames_.lock())
    hub->publish(descriptor, LiveVideoFrameSurface::image(std::move(image)), false);
}

void OperatorMediaSourceSession::publishStill(PixelBuffer picture) {
  TimestampedMediaSampleDescriptor descriptor;
  try {
    descriptor.timing.presentationTime = MediaHostClock::currentTimestamp();
  } catch (const std::exception&) {
    return;
  }
  descriptor.sourceID = inputID_;
  descriptor.streamKind = MediaStreamKind::video;
  {
    std::lock_guard guard(playbackLock_);
    descriptor.timing.sequenceNumber = videoSequenceNumber_;
  }
  if (const auto hub = liveVideoFrames_.lock())
    hub->publish(descriptor, LiveVideoFrameSurface::pixelBuffer(std::move(picture)), false);
}

void OperatorMediaSourceSession::publishAudio(const audio::AudioBlock& block,
                                              std::uint64_t dueUptime) {
  TimestampedMediaSampleDescriptor descriptor;
  const bool isStampedWhenDue =
      dueUptime <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  try {
    descriptor.timing.presentationTime = isStampedWhenDue
                                             ? MediaTimestamp(static_cast<std::int64_t>(dueUptime))
                                             : MediaHostClock::currentTimestamp();
    if (block.sampleRate() > 0)
      descriptor.timing.duration = MediaDuration(static_cast<std::int64_t>(
          std::llround(static_cast<double>(block.frameCount()) * 1e9 / block.sampleRate())));
  } catch (const std::exception&) {
    return;
  }
  descriptor.sourceID = inputID_;
  descriptor.streamKind = MediaStreamKind::audio;
  std::shared_ptr<DelayLine> line;
  {
    std::lock_guard guard(playbackLock_);
    descriptor.timing.sequenceNumber = ++audioSequenceNumber_;
    line = storedDelayRuntime_;
  }
  if (!line) return;
  line->enqueue(descriptor, MediaDelayedSample{PixelBuffer(), block, isStampedWhenDue},
                static_cast<std::int64_t>(block.dataByteCount()));
}

void OperatorMediaSourceSession::release(MediaDelayedSample& sample,
                                         const TimestampedMediaSampleDescriptor& descriptor) {
  {
    std::lock_guard guard(playbackLock_);
    if (storedIsStopped_) return;
  }
  if (descriptor.streamKind == MediaStreamKind::audio) {
    if (soundReleaseProbe_) soundReleaseProbe_(descriptor);
    const MediaTimestamp at = audioPresentationTime(sample, descriptor);
    if (const auto output = liveAudioOutput_.lock())
      if (const auto worker = output->worker())
        worker->submit(MediaAudioSample{descriptor, sample.audio}, at, std::nullopt);
    return;
  }
  if (!sample.picture) return;
  if (const auto hub = liveVideoFrames_.lock())
    hub->publish(descriptor, LiveVideoFrameSurface::pixelBuffer(std::move(sample.picture)), false);
}

std::optional<LiveAudioMediaSchedulingValues> OperatorMediaSourceSession::schedulingValues() const {
  const auto scheduling = mediaScheduling_.lock();
  if (!scheduling) return std::nullopt;
  return scheduling->mediaSchedulingValues(inputID_);
}

std::uint64_t OperatorMediaSourceSession::soundLeadNanoseconds() const {
  const std::optional<LiveAudioMediaSchedulingValues> values = schedulingValues();
  return values ? static_cast<std::uint64_t>(
                      std::max<std::int64_t>(0, values->mediaSchedulingLeadNanoseconds))
                : 0;
}

MediaTimestamp OperatorMediaSourceSession::audioPresentationTime(
    const MediaDelayedSample& sample, const TimestampedMediaSampleDescriptor& descriptor) {
  const audio::AudioBlock& block = sample.audio;
  // Sound stamped when due keeps its delayed stamp; other sound is placed a lead from now.
  MediaTimestamp base = descriptor.timing.presentationTime;
  std::uint64_t generation = 0;
  if (const std::optional<LiveAudioMediaSchedulingValues> values = schedulingValues()) {
    if (!sample.isStampedWhenDue) {
      try {
        const std::int64_t now = MediaHostClock::currentTimestamp().nanoseconds();
        std::int64_t sum;
        if (!__builtin_add_overflow(now, values->mediaSchedulingLeadNanoseconds, &sum) && sum >= 0)
          base = MediaTimestamp(sum);
      } catch (const std::exception&) {
      }
    }
    generation = values->placementRestartGeneration;
  }
  std::lock_guard guard(audioPresentationLock_);
  if (generation != seenPlacementRestartGeneration_) {
    seenPlacementRestartGeneration_ = generation;
    audioPresentationScheduler_.restart();
  }
  if (block.sampleRate() > 0)
    return audioPresentationScheduler_.presentationTime(
        block.frameCount(), static_cast<std::int64_t>(block.sampleRate()), base);
  const MediaTimestamp t = audioPresentationScheduler_.nextPresentationTime.value_or(base);
  try {
    audioPresentationScheduler_.nextPresentationTime = t.adding(descriptor.timing.duration);
  } catch (const std::exception&) {
    audioPresentationScheduler_.nextPresentationTime.reset();
  }
  return t;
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

void OperatorMediaSourceSession::deliverVideo(PixelBuffer picture, std::int64_t durationNanoseconds,
                                              const MediaPlaybackRun& run) {
  if (!run.voice) {
    publishVideo(std::move(picture), durationNanoseconds);
    return;
  }
  run.voice->setLatestFrame(picture);
  const std::uint64_t now = hostClockNanoseconds();
  std::shared_ptr<const MediaCrossfadeOverlap> overlap;
  {
    std::lock_guard guard(crossfadeLock_);
    overlap = storedOverlap_;
  }
  if (!overlap) {
    // The outgoing side of a fade that has ended shows nothing more.
    if (!run.voice->fadeOut()) publishVideo(std::move(picture), durationNanoseconds);
    return;
  }
  const MediaCrossfadeOverlap::PictureAction action =
      overlap->pictureAction(*run.voice, picture, now);
  if (std::holds_alternative<MediaCrossfadeOverlap::Publish>(action)) {
    publishVideo(std::move(picture), durationNanoseconds);
    return;
  }
  const auto* mix = std::get_if<MediaCrossfadeOverlap::Mix>(&action);
  if (!mix) return;
  std::optional<PixelBuffer> mixed = mixPictures(mix->outgoing, mix->incoming, mix->progress);
  if (mixed)
    publishVideo(std::move(*mixed), durationNanoseconds);
  else if (mix->incoming && *mix->incoming == picture)
    publishVideo(std::move(picture), durationNanoseconds);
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
  TimestampedMediaSampleDescriptor descriptor;
  try {
    descriptor.timing.presentationTime = MediaHostClock::currentTimestamp();
  } catch (const std::exception&) {
    return;
  }
  descriptor.sourceID = inputID_;
  descriptor.streamKind = MediaStreamKind::video;
  std::shared_ptr<DelayLine> line;
  {
    std::lock_guard guard(playbackLock_);
    descriptor.timing.sequenceNumber = videoSequenceNumber_;
    line = storedDelayRuntime_;
  }
  if (!line) return;
  const auto bytes =
      static_cast<std::int64_t>(picture.bytesPerRow() * static_cast<std::size_t>(picture.height()));
  line->enqueue(descriptor, MediaDelayedSample{std::move(picture), {}}, bytes);
}

}  // namespace vorlantic
