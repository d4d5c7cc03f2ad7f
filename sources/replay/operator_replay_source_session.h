#pragma once

// The show's replay input: shows a still cue picture of the selected clip while idle, and
// plays a replay sequence as a live picture with sound, crossfading from clip to clip at
// the sequence's speed, reporting the end of the sequence and publishing the replay
// transport display.
//
// Every operation only queues work on the session queue, where the playback state lives.
// Each clip of a playing sequence is a run with a picture reader and a sound reader on
// queues of its own; a reader releases each picture and block when it falls due. Their
// waits are timers on the host clock, so a waiting reader holds no thread, cancellation
// resumes it at once, and tests run the readers on virtual time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/engine/live/source_audio_presentation_scheduler.h"
#include "platform/media_host_clock.h"
#include "platform/serial_queue.h"
#include "platform/uuid.h"
#include "sources/framework/operator_source_session.h"
#include "sources/replay/replay_playback_sequence.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

class CompositeRenderConfigurationStore;
class LiveAudioMediaScheduling;
class LiveAudioOutputController;
class LiveVideoFrameStore;
class MediaCrossfadeCompositor;
class MediaTransportStore;
struct MediaAudioSample;
struct MediaTransportSnapshot;
namespace audio {
class AudioBlock;
class AudioBlockStoragePool;
class CrossfadeAudioMixer;
}  // namespace audio

// When one clip of a playout plays, on the uptime clock, and how it fades.
struct ReplayRunTimeline {
  std::uint64_t startUptime = 0;         // the in point is due
  std::uint64_t fadeInEndUptime = 0;     // the start for the first clip
  std::uint64_t fadeOutStartUptime = 0;  // the end for the last clip
  std::uint64_t fadeOutEndUptime = 0;    // the run is over
  bool isLast = false;
  double speed = 1;  // the sequence's, at least 0.01

  bool operator==(const ReplayRunTimeline&) const = default;

  // Every clip's timeline for a playout that starts at now.
  static std::vector<ReplayRunTimeline> plan(const ReplayPlaybackSequence& sequence,
                                             std::uint64_t now);
  // The picture weight: a quarter sine up through the fade-in, down through the fade-out.
  double gain(std::uint64_t uptime) const;
  // The sound gain: that of a clip and of the one overlapping it add up to 1.
  double audioGain(std::uint64_t uptime) const;
  // The fades' progress at uptime, 0…1.
  double progress(std::uint64_t uptime) const;
};

// What a sound reader does with a block starting at `seconds` of a clip playing from
// `startSeconds` for `durationSeconds`.
enum class ReplaySoundBlockDisposition { play, skip, end };
ReplaySoundBlockDisposition replaySoundBlockDisposition(double seconds, double startSeconds,
                                                        double durationSeconds);

class OperatorReplaySourceSession final
    : public OperatorSourceSession,
      public std::enable_shared_from_this<OperatorReplaySourceSession> {
 public:
  static constexpr const char* noPicture = "no picture in the file";
  static constexpr const char* pictureWouldNotOpen = "its picture would not open";
  static constexpr const char* soundWouldNotOpen = "its sound would not open";
  static constexpr std::uint64_t audioDrainIntervalNanoseconds = 10'000'000;
  static constexpr std::uint64_t readerLeadNanoseconds = 2'000'000'000;  // beyond the fade
  // Crossfaded pictures are drawn into a pool of their own: a published picture never
  // changes, so each crossfaded tick needs a fresh one.
  static constexpr std::int64_t crossfadePictureCount = 4;

  struct Collaborators {
    Uuid inputID;
    std::weak_ptr<LiveVideoFrameStore> liveVideoFrames;
    std::weak_ptr<LiveAudioOutputController> liveAudioOutput;
    std::weak_ptr<MediaTransportStore> transportStore;
    OperatorSourceStatusHandler statusHandler;
    std::shared_ptr<CompositeRenderConfigurationStore> configurationStore;
    // Testing: the scheduling lead and restart generation the sound goes by (empty: the
    // live audio output's), and where drained sound goes (empty: the live audio worker).
    std::weak_ptr<const LiveAudioMediaScheduling> mediaScheduling;
    std::function<void(const MediaAudioSample&, MediaTimestamp)> soundSink;
  };

  static std::string queueLabel(const Uuid& inputID);
  static std::string videoQueueLabel(const Uuid& clipID);
  static std::string audioQueueLabel(const Uuid& clipID);

  static std::shared_ptr<OperatorReplaySourceSession> make(Collaborators collaborators);
  ~OperatorReplaySourceSession() override;

  void start() override;
  void stop() override;
  void showReplayIdle(const ReplayPlaybackClip* clip) override;
  void seekMedia(double to, bool precise) override;
  void playReplay(const ReplayPlaybackSequence& sequence) override;
  void stopReplay() override;
  // Called on the session queue with a sequence's id when it ends by itself.
  void setReplaySequenceHandler(std::function<void(const Uuid&)> handler);

  // Testing: waits for the session queue; how many runs the playing sequence has, and how
  // many have their readers started.
  std::size_t runCountForTesting();
  std::size_t startedRunCountForTesting();
  // Any thread: readers whose loops have not ended.
  int liveReaderCountForTesting() const { return liveReaders_.load(); }
  struct Run;
  // Testing and benchmarks, with the session not started: a run of the clip playing from
  // startUptime at speed, whose sound blocks are added as its reader adds them, and the
  // drain as its timer runs it, on the calling thread.
  std::shared_ptr<Run> makeRunForTesting(const ReplayPlaybackClip& clip, double speed,
                                         std::uint64_t startUptime);
  void publishAudioForTesting(const audio::AudioBlock& block, Run& run, std::uint64_t dueUptime) {
    publishAudio(block, run, dueUptime);
  }
  void drainAudioForTesting() { drainAudio(); }

 private:
  explicit OperatorReplaySourceSession(Collaborators collaborators);
  template <class F>
  void enqueue(F work);

  // Session queue.
  void showIdleFrame(bool precise);
  void publishCue(PixelBuffer picture, std::uint64_t request);
  void play(const ReplayPlaybackSequence& sequence);
  void stopSequence();
  void stopWork();
  void endRuns();
  void cancelRun(Run& run);
  void startPublishing();
  void stopPublishing();
  void publishComposedFrame();
  void followShowRate();
  std::uint64_t currentPublishInterval() const;
  std::optional<PixelBuffer> crossfade(const PixelBuffer& from, const PixelBuffer& to,
                                       double progress);
  void publishPicture(PixelBuffer picture);
  void publishIdleTransport();
  void publishPlayingTransport(std::uint64_t now);
  void publishTransport(const MediaTransportSnapshot& snapshot);
  void drainAudio();
  bool drainAudioPiece();
  void submitDrained(const audio::AudioBlock& block, std::int64_t rate);
  void resetAudioWorker();

  // Readers (their run's queues).
  void startReaders(const std::shared_ptr<Run>& run);
  void readVideo(const std::shared_ptr<Run>& run);
  void readAudio(const std::shared_ptr<Run>& run);
  void reportUnreadable(const Run& run, const char* reason);
  void publishAudio(const audio::AudioBlock& block, Run& run, std::uint64_t dueUptime);
  void finishAudioReader(Run& run);
  std::int64_t framePositionLocked(std::uint64_t uptime) const;

  const Uuid inputID_;
  const std::weak_ptr<LiveVideoFrameStore> liveVideoFrames_;
  const std::weak_ptr<LiveAudioOutputController> liveAudioOutput_;
  const std::weak_ptr<MediaTransportStore> transportStore_;
  const OperatorSourceStatusHandler statusHandler_;
  const std::shared_ptr<CompositeRenderConfigurationStore> configurationStore_;
  const std::weak_ptr<const LiveAudioMediaScheduling> mediaScheduling_;
  const std::function<void(const MediaAudioSample&, MediaTimestamp)> soundSink_;

  std::unique_ptr<SerialQueue> queue_;
  std::unique_ptr<SerialQueue> cueQueue_;  // makes cue pictures off the session queue

  std::mutex lock_;
  std::uint64_t sequenceNumber_ = 0;  // lock_

  std::atomic<std::uint64_t> publishIntervalNanoseconds_{20'000'000};
  std::atomic<int> liveReaders_{0};

  // Session queue.
  std::function<void(const Uuid&)> sequenceDidFinish_;
  bool isStopped_ = false;
  std::vector<std::shared_ptr<Run>> runs_;
  std::optional<ReplayPlaybackSequence> sequence_;
  std::optional<ReplayPlaybackClip> idleClip_;
  std::optional<double> idleCueSeconds_;
  std::uint64_t idleFrameRequest_ = 0;
  std::unique_ptr<MediaCrossfadeCompositor> compositor_;
  bool lastCrossfadeFailed_ = false;
  RepeatingTimer publishTimer_;
  RepeatingTimer audioDrainTimer_;

  std::mutex audioLock_;  // guards the four below
  std::unique_ptr<audio::CrossfadeAudioMixer> audioMixer_;
  std::uint64_t audioOriginUptime_ = 0;
  SourceAudioPresentationScheduler audioScheduler_;
  std::uint64_t seenPlacementRestartGeneration_ = 0;
  // Session queue, under audioLock_: the storage of the drained pieces, and their planes.
  std::unique_ptr<audio::AudioBlockStoragePool> drainStorage_;
  std::vector<float*> drainOutputs_;
};

}  // namespace vorlantic
