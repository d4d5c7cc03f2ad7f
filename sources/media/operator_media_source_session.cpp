#include "sources/media/operator_media_source_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "audio/crossfade_audio_stream.h"
#include "audio/engine/live/live_audio_output_controller.h"
#include "audio/engine/live/live_audio_worker.h"
#include "audio/meters/input_audio_activity_meter_store.h"
#include "model/input/input_synchronization_delay.h"
#include "model/text/path_standardizing.h"
#include "platform/host_clock.h"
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
#include "video/program/program_compositor.h"
namespace vorlantic {

namespace operator_media_source_session {

const std::string prefix = "fi.quolbaxen.Vorlantic.operator.media.";

std::string uppercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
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
    auto still =
        std::const_pointer_cast<StillImage>(StillImage::make(width, height, std::move(rgba)));
    // Prepared once here, so that a cut to it converts nothing on the cadence's tick.
    if (auto picture = ProgramCompositor::canvasPicture(*still, nullptr))
      still->canvasPicture = std::move(*picture);
    return std::shared_ptr<const StillImage>(std::move(still));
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
      [](const SourceDelayBufferStatistics&) {},
      [weak](const std::optional<std::string>& error) {
        if (const auto self = weak.lock()) self->delayLineReported(error);
      });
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
  {
    std::lock_guard guard(delayStatusLock_);
    hasDelayStatusEnded_ = true;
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

// Called by the delay line with its turn held, from whichever thread hands it a sample.
void OperatorMediaSourceSession::delayLineReported(const std::optional<std::string>& error) {
  std::lock_guard guard(delayStatusLock_);
  if (hasDelayStatusEnded_ || !statusHandler_) return;
  if (error) {
    isOfflineForDelay_ = true;
    statusHandler_(OperatorSourceLifecycleState::offline(*error));
  } else if (isOfflineForDelay_) {
    isOfflineForDelay_ = false;
    statusHandler_(OperatorSourceLifecycleState::running());
  }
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

}  // namespace vorlantic
