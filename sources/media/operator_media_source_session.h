#pragma once

// One media input of the live show: plays its playlist item by item, paced on the host
// clock, under the input's Program rules. Pictures and sound are stamped when they fall
// due and pass the input's delay line to the live-picture hub and the live audio worker;
// transport snapshots go to the show's transport store, rescanned folder lists and
// playout events to main-thread handlers.
//
// Every operation but updateSynchronizationDelay and updateMediaLoudnessGains only queues
// work on the session queue, where the playback state lives. Each run reads its pictures
// and sound on a pair of lane queues of its own (two pairs, alternating), waiting on its
// token for each sample's due time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_block.h"
#include "audio/engine/live/live_audio_media_scheduling.h"
#include "audio/engine/live/source_audio_presentation_scheduler.h"
#include "model/automation/automation_trigger.h"
#include "model/input/show_input.h"
#include "model/media/media_timing.h"
#include "model/sources/media_file_input_settings.h"
#include "platform/serial_queue.h"
#include "platform/task_queue.h"
#include "platform/uuid.h"
#include "sources/framework/operator_source_session.h"
#include "sources/framework/source_delay_configuration.h"
#include "sources/media/media_file_reader.h"
#include "sources/media/media_playlist_transport.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

class CompositeRenderConfigurationStore;
class LiveAudioOutputController;
class MediaCrossfadeCompositor;
class MediaCrossfadeVoice;
struct MediaCrossfadeOverlap;
namespace audio {
class CrossfadeAudioStream;
}
class LiveVideoFrameStore;
class MediaTransportStore;

struct StillImage;
template <class Payload>
class SourceDelayRuntime;

// What a media sample carries through the delay line: a picture or a block of sound.
struct MediaDelayedSample {
  PixelBuffer picture;
  audio::AudioBlock audio;
  // Sound stamped with the time it is to be heard, rather than when it was handed on.
  bool isStampedWhenDue = false;
};

// The transport facts of a run, fixed when it starts.
struct MediaTransportRunPresentation {
  MediaTransportSnapshot::Kind kind = MediaTransportSnapshot::Kind::mediaPlaylist;
  Uuid itemID;
  std::string filename;
  double duration = 0;
  std::optional<double> followingDuration;
  std::optional<double> totalDuration;
  int unavailableFileCount = 0;
  bool operator==(const MediaTransportRunPresentation&) const = default;
};

// What the readers of one run have handed on: a file whose tracks end before they give a
// picture or a sound is told apart from one that played.
class MediaRunReaders {
 public:
  enum class Ending { none, advance, unplayable };
  explicit MediaRunReaders(int readerCount) : running_(readerCount) {}
  void noteMedia() { gaveMedia_.store(true, std::memory_order_relaxed); }
  // A reader has read to its end (or could not open). The reader that ends the item
  // advances once anything was handed on; when nothing was, the last reader to end says
  // the item is unplayable.
  Ending readerEnded(bool endsItem);

 private:
  std::mutex lock_;
  int running_;
  bool isEndWaiting_ = false;
  std::atomic<bool> gaveMedia_{false};
};

// Playing one item from a position.
struct MediaPlaybackRun {
  std::uint64_t generation = 0;
  MediaPlaylistItem item;
  double startTime = 0;                // seconds into the file
  std::uint64_t startedUptime = 0;     // host uptime, ns
  bool advancesPlaylistAtEnd = false;  // no picture track: the sound ends the item
  MediaTransportRunPresentation presentation;
  // With crossfades on: the stream both runs of a fade write into, and this run's side.
  std::shared_ptr<audio::CrossfadeAudioStream> audioStream;
  std::shared_ptr<MediaCrossfadeVoice> voice;
  int lane = 0;
  Uuid audioWriter;
  std::shared_ptr<MediaRunReaders> readers;
  // How many more items are tried when this one turns out unplayable.
  int remainingAttempts = 1;
  bool operator==(const MediaPlaybackRun&) const = default;
};

// Ends a run: shared by the session and the run's readers. A reader hands a sample on
// only inside beginPublishing()/endPublishing(); cancelAndWait() returns once none is
// being handed on, and none is afterwards.
class MediaPlaybackToken {
 public:
  // Waits until the host uptime reaches due; false when cancelled meanwhile.
  bool waitUntil(std::uint64_t dueUptime);
  bool isCancelled();
  // False (and nothing to end) when cancelled.
  bool beginPublishing();
  void endPublishing();
  void cancelAndWait();

 private:
  std::mutex lock_;
  std::condition_variable condition_;
  bool isCancelled_ = false;
  int publishingCount_ = 0;
};

class OperatorMediaSourceSession final
    : public OperatorSourceSession,
      public std::enable_shared_from_this<OperatorMediaSourceSession> {
 public:
  // Both called on the main thread.
  using FolderRescanHandler = std::function<void(const std::vector<MediaPlaylistItem>&)>;
  using AutomationEventHandler = std::function<void(AutomationTrigger)>;

  static constexpr const char* noUsableFile = "No usable file";
  static constexpr const char* noPlayableItemLog =
      "No playable item in this playlist; leaving it stopped";
  static constexpr std::uint64_t noProgressGeneration = std::numeric_limits<std::uint64_t>::max();
  static constexpr std::uint64_t transportThrottleNanoseconds = 250'000'000;
  static constexpr double maximumSampleOffsetSeconds = 86400;
  static constexpr std::uint64_t retireAfterFadeNanoseconds = 250'000'000;
  static constexpr std::int64_t crossfadeChannelCount = 16;
  // Sound is handed on in pieces of at most this long.
  static constexpr std::uint64_t soundPieceNanoseconds = 10'000'000;

  struct QueueLabels {
    std::string session, video, audio, secondVideo, secondAudio, delay;
  };
  static QueueLabels queueLabels(const Uuid& inputID);

  struct Collaborators {
    ShowInput input;  // its source is the media case
    std::weak_ptr<LiveVideoFrameStore> liveVideoFrames;
    std::weak_ptr<LiveAudioOutputController> liveAudioOutput;
    std::weak_ptr<MediaTransportStore> transportStore;
    std::shared_ptr<CompositeRenderConfigurationStore> configurationStore;
    SourceDelayProofConfiguration delayConfiguration;
    OperatorSourceStatusHandler statusHandler;
    FolderRescanHandler folderRescanHandler;
    AutomationEventHandler automationEventHandler;
    MediaRandomSource random;  // empty: the system's
    // Measurement only: from a reader lane, how long after its due time each played
    // picture was handed on (with no delay, into the hub).
    std::function<void(std::uint64_t nanoseconds)> pictureLatenessProbe;
    // The scheduling lead and placement restart generation the sound goes by; empty: those
    // of liveAudioOutput. For tests, which stand in for them.
    std::weak_ptr<const LiveAudioMediaScheduling> mediaScheduling;
    // Testing only: called with each block of sound as it leaves the delay line, before it
    // is placed and handed to the live audio worker; taking its time makes that release late.
    std::function<void(const TimestampedMediaSampleDescriptor&)> soundReleaseProbe;
  };

  static std::shared_ptr<OperatorMediaSourceSession> make(Collaborators collaborators);
  explicit OperatorMediaSourceSession(Collaborators collaborators);
  ~OperatorMediaSourceSession() override;

  void start() override;
  void stop() override;
  void updateSynchronizationDelay(const InputSynchronizationDelay& delay) override;
  void updateMediaLoudnessGains(const std::map<std::string, double>& gains) override;
  void playMedia(bool restartPlaylist) override;
  void pauseMedia() override;
  void nextMediaItem() override;
  void previousMediaItem() override;
  void goToMediaItem(int index) override;
  void restartCurrentMediaItem() override;
  void seekMedia(double to, bool precise) override;
  void reshuffleMedia() override;
  void updateMediaSettings(const MediaFileInputSettings& settings) override;
  void refreshImages() override;
  void mediaDidEnterProgram() override;
  void mediaDidExitProgram() override;

  // A regular file the process may read.
  static bool isReadableFile(const std::string& path);
  // The items a followed folder holds now, ids kept by standardized path; none without a
  // folder.
  static std::optional<std::vector<MediaPlaylistItem>> rescannedItems(
      const MediaFileInputSettings& settings);
  // Copies a block into pieces of at most maximumFrameCount frames, scaled by gain on
  // the way (one pass); the block alone when it cannot be read.
  static std::vector<audio::AudioBlock> splitScaled(const audio::AudioBlock& block,
                                                    std::int64_t maximumFrameCount, float gain);
  // The linear gain the sound of a file plays with: 1 unless the input levels loudness
  // and the file has a gain.
  static float loudnessGain(const std::map<std::string, double>& gainsByPath,
                            const std::string& standardizedFilePath, bool normalizesLoudness);
  // The 1920×1080 opaque black placeholder of items without pictures, made once.
  static std::shared_ptr<const StillImage> blackVideoImage();

  // For tests and measurement: waits for the session queue.
  bool isPlayingForTesting();
  double elapsedForTesting();

 private:
  using DelayLine = SourceDelayRuntime<MediaDelayedSample>;
  template <class F>
  void enqueue(F work);

  // Session queue.
  void startWork();
  void prepare();
  void stopWork();
  void stopPlayback(bool keepingFrame);
  void clearPublishedMedia();
  const MediaPlaylistItem* currentItem() const;
  void publishTransport(bool force);
  int unavailableFileCount() const;

  void beginPlayback(std::optional<int> remainingAttempts);
  struct OpenedReaders;
  void continueBeginPlayback(const MediaPlaylistItem& item, bool hasVideo, bool hasAudio,
                             std::optional<double> duration, int budget, OpenedReaders opened);
  // The rate the crossfade stream of a new run mixes at: the live audio output's.
  std::int64_t crossfadeStreamRate() const;
  void cueCurrentItem(std::optional<int> remainingAttempts, bool precise);
  MediaTransportRunPresentation makeRunPresentation(const MediaPlaylistItem& item);
  int attemptBudget(std::optional<int> remainingAttempts) const;

  void play(bool restartPlaylist);
  void pause();
  void advance(bool playImmediately, std::optional<int> remainingAttempts);
  void goBack(bool playImmediately);
  void jump(int index);
  void seek(double to, bool precise);
  void skipUnplayableItem(bool playImmediately, int remainingAttempts);
  void rewindHoldingPlayState();
  void startOrCue();
  void positionReset();
  void rebuildTransport(bool shuffle);
  void enterProgram();
  void exitProgram();
  void holdAtEndOfItem();
  void changeSettings(const MediaFileInputSettings& settings);
  void takeOnPlaylistChange(bool shuffleChanged);
  void rescanFolder();
  void prefetchItemDurations(const std::vector<MediaPlaylistItem>& items);

  // Crossfaded handovers.
  struct OutgoingRun {
    MediaPlaybackRun run;
    std::shared_ptr<MediaPlaybackToken> token;
    bool ranOut = false;
  };
  // Readers of an incoming item opened while the outgoing one still plays, so that the
  // fade's first pictures are not late by the opening.
  struct OpenedReaders {
    std::shared_ptr<MediaTrackReader> video, audio;
    std::shared_ptr<MediaReaderSample> firstPicture;  // already read from video
  };
  bool stepWithCrossfade(const std::optional<Uuid>& target);
  void prepareEndHandover();
  // The fade and the incoming run begin at startingAt, or later when the sound handed on
  // ahead of its time could not take the fade's gains by then.
  void startCrossfadedRun(const MediaPlaylistItem& item, bool hasVideo, bool hasAudio,
                          double duration, double fade, bool ranOut, OpenedReaders opened = {},
                          std::uint64_t startingAt = 0);
  // How long before a fade begins it must be decided: the sound lead and one piece.
  std::uint64_t crossfadeNoticeNanoseconds() const;
  void startReaders(const MediaPlaybackRun& run, const std::shared_ptr<MediaPlaybackToken>& token,
                    bool hasVideo, bool hasAudio, OpenedReaders opened = {});
  TimerHandle makeTimer(std::uint64_t firingAtUptime, std::function<void()> handler);
  void dropOutgoing();
  void retireOutgoing(const std::shared_ptr<MediaPlaybackToken>& token);
  void startAudioDrain();
  void drainAudioStream();
  // What a picture due at `dueUptime` shows: itself, the fade's mix, or nothing.
  std::optional<PixelBuffer> pictureToShow(PixelBuffer picture, const MediaPlaybackRun& run,
                                           std::uint64_t dueUptime);
  void publishHeldPicture(PixelBuffer picture);
  // Any thread: the two pictures mixed on the show's canvas; none when they cannot be.
  std::optional<PixelBuffer> mixPictures(const std::optional<PixelBuffer>& outgoing,
                                         const std::optional<PixelBuffer>& incoming,
                                         double progress);

  std::optional<double> followingItemsDuration();
  std::optional<double> wholePlaylistDuration();
  double remainingPlaylistDuration();
  std::vector<double> usableDurations(const std::vector<Uuid>& ids);
  double fadeSetting() const;

  // Any queue.
  double measuredDuration(const MediaPlaylistItem& item);
  double cachedDuration(const Uuid& itemID);
  void advanceFromReader(std::uint64_t generation);
  // A reader of the run has ended without being cancelled.
  void readerEnded(const MediaPlaybackRun& run, bool endsItem);
  void postAutomationEvent(AutomationTrigger trigger);
  void readVideo(const MediaPlaybackRun& run, const std::shared_ptr<MediaPlaybackToken>& token,
                 std::shared_ptr<MediaTrackReader> opened,
                 std::shared_ptr<MediaReaderSample> firstPicture);
  void readAudio(const MediaPlaybackRun& run, const std::shared_ptr<MediaPlaybackToken>& token,
                 std::shared_ptr<MediaTrackReader> opened);
  void publishProgress(const MediaPlaybackRun& run, double elapsed);
  void noteElapsed(const MediaPlaybackRun& run, double t);
  void publishVideo(PixelBuffer picture, std::int64_t durationNanoseconds);
  // Now, on the host clock, with the picture sequence's current number; none when the
  // clock cannot be read.
  std::optional<TimestampedMediaSampleDescriptor> pictureDescriptorNow();
  void publishStill(std::shared_ptr<const StillImage> image);
  void publishStill(PixelBuffer picture);
  // Stamped with the uptime it is due at.
  void publishAudio(const audio::AudioBlock& block, std::uint64_t dueUptime);
  void release(MediaDelayedSample& sample, const TimestampedMediaSampleDescriptor& descriptor);
  void delayLineReported(const std::optional<std::string>& error);
  MediaTimestamp audioPresentationTime(const MediaDelayedSample& sample,
                                       const TimestampedMediaSampleDescriptor& descriptor);
  // How far ahead of its time sound reaches the live audio worker; 0 without one.
  std::uint64_t soundLeadNanoseconds() const;
  std::optional<LiveAudioMediaSchedulingValues> schedulingValues() const;
  std::shared_ptr<DelayLine> delayLine();
  SerialQueue& laneQueue(int lane, bool video);

  const Uuid inputID_;
  const std::string inputName_;
  const std::weak_ptr<LiveVideoFrameStore> liveVideoFrames_;
  const std::weak_ptr<LiveAudioOutputController> liveAudioOutput_;
  const std::weak_ptr<const LiveAudioMediaScheduling> mediaScheduling_;
  const std::weak_ptr<MediaTransportStore> transportStore_;
  const std::shared_ptr<CompositeRenderConfigurationStore> configurationStore_;
  const SourceDelayProofConfiguration delayConfiguration_;
  const OperatorSourceStatusHandler statusHandler_;
  const FolderRescanHandler folderRescanHandler_;
  const AutomationEventHandler automationEventHandler_;
  const MediaRandomSource random_;
  const std::function<void(std::uint64_t)> pictureLatenessProbe_;
  const std::function<void(const TimestampedMediaSampleDescriptor&)> soundReleaseProbe_;
  const QueueLabels labels_;

  std::unique_ptr<SerialQueue> queue_;
  std::unique_ptr<SerialQueue> videoQueue_, audioQueue_, secondVideoQueue_, secondAudioQueue_;
  std::unique_ptr<SerialQueue> probeQueue_;

  std::mutex stateLock_;
  std::int64_t synchronizationDelayMilliseconds_ = 0;  // stateLock_

  std::mutex audioPresentationLock_;
  SourceAudioPresentationScheduler audioPresentationScheduler_;
  std::uint64_t seenPlacementRestartGeneration_ = 0;

  std::mutex playbackLock_;  // guards the fields down to itemDurations_
  std::map<std::string, double> loudnessGainsByPath_;
  bool normalizesLoudness_ = false;
  std::shared_ptr<DelayLine> storedDelayRuntime_;
  bool storedIsStopped_ = false;
  double storedElapsed_ = 0;
  double storedCurrentDuration_ = 0;
  std::uint64_t storedProgressGeneration_ = noProgressGeneration;
  std::uint64_t lastTransportPublishUptime_ = 0;
  std::uint64_t audioSequenceNumber_ = 0;
  std::uint64_t videoSequenceNumber_ = 0;
  std::map<Uuid, double> itemDurations_;

  // Session queue.
  MediaFileInputSettings mediaSettings_;
  std::optional<MediaPlaylistTransport> transport_;
  std::optional<Uuid> currentItemID_;
  std::shared_ptr<MediaPlaybackToken> playbackToken_;
  std::optional<MediaPlaybackRun> currentRun_;
  std::optional<std::uint64_t> playbackStartedUptime_;
  std::uint64_t playbackGeneration_ = 0;
  int nextLane_ = 0;
  bool isPlaying_ = false;
  bool isAtEndOfItem_ = false;
  std::shared_ptr<audio::CrossfadeAudioStream> audioStream_;
  RepeatingTimer audioDrainTimer_;
  TimerHandle handoverTimer_;
  TimerHandle retireTimer_;
  TimerHandle transportTimer_;
  std::uint64_t stepRequest_ = 0;
  std::optional<OutgoingRun> outgoingRun_;

  // A delay line that refuses samples takes the input offline with its reason until it
  // accepts again; held apart from the other locks, as the line reports while it holds its
  // own turn.
  std::mutex delayStatusLock_;
  bool isOfflineForDelay_ = false;    // delayStatusLock_
  bool hasDelayStatusEnded_ = false;  // delayStatusLock_

  std::mutex crossfadeLock_;
  std::shared_ptr<const MediaCrossfadeOverlap> storedOverlap_;  // crossfadeLock_
  const std::unique_ptr<MediaCrossfadeCompositor> crossfadeCompositor_;
};

// In the header: every file of the session queues work, whichever files share its batch.
template <class F>
void OperatorMediaSourceSession::enqueue(F work) {
  queue_->async([weak = weak_from_this(), work = std::move(work)] {
    if (const std::shared_ptr<OperatorMediaSourceSession> self = weak.lock()) work(*self);
  });
}

}  // namespace vorlantic
