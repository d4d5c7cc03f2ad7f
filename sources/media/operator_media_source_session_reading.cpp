// The media session's readers and publishing: the lanes read pictures and sound and hand them on
// when due, through the delay line to the hub and the live audio worker.

#include "sources/media/operator_media_source_session.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "audio/crossfade_audio_stream.h"
#include "audio/engine/live/live_audio_output_controller.h"
#include "audio/engine/live/live_audio_worker.h"
#include "audio/engine/live/media_audio_sample.h"
#include "model/text/path_standardizing.h"
#include "platform/host_clock.h"
#include "platform/media_host_clock.h"
#include "sources/framework/source_delay_runtime.h"
#include "sources/media/media_crossfade.h"
#include "sources/media/media_file_reader.h"
#include "sources/media/operator_media_source_session_timing.h"
#include "video/hub/live_video_frame_store.h"
#include "video/picture/input_noise_reduction.h"

namespace vorlantic {

namespace omss = operator_media_source_session;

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
    // A fade's mix is made ahead, so that its picture reaches the hub when it falls due
    // rather than a mix later.
    const std::uint64_t ahead =
        run.voice ? omss::mixAheadNanoseconds(picture->durationNanoseconds) : 0;
    if (!token->waitUntil(*due > ahead ? *due - ahead : 0)) return;
    std::optional<PixelBuffer> shown = pictureToShow(std::move(picture->buffer), run, *due);
    if (ahead > 0 && !token->waitUntil(*due)) return;
    noteElapsed(run, t);
    if (!token->beginPublishing()) return;
    if (run.readers) run.readers->noteMedia();
    if (shown) publishVideo(std::move(*shown), picture->durationNanoseconds);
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

std::optional<TimestampedMediaSampleDescriptor> OperatorMediaSourceSession::pictureDescriptorNow() {
  TimestampedMediaSampleDescriptor descriptor;
  try {
    descriptor.timing.presentationTime = MediaHostClock::currentTimestamp();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  descriptor.sourceID = inputID_;
  descriptor.streamKind = MediaStreamKind::video;
  std::lock_guard guard(playbackLock_);
  descriptor.timing.sequenceNumber = videoSequenceNumber_;
  return descriptor;
}

void OperatorMediaSourceSession::publishStill(std::shared_ptr<const StillImage> image) {
  if (!image) return;
  const auto descriptor = pictureDescriptorNow();
  if (!descriptor) return;
  if (const auto hub = liveVideoFrames_.lock())
    hub->publish(*descriptor, LiveVideoFrameSurface::image(std::move(image)), false);
}

void OperatorMediaSourceSession::publishStill(PixelBuffer picture) {
  const auto descriptor = pictureDescriptorNow();
  if (!descriptor) return;
  if (const auto hub = liveVideoFrames_.lock())
    hub->publish(*descriptor, LiveVideoFrameSurface::pixelBuffer(std::move(picture)), false);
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

}  // namespace vorlantic
