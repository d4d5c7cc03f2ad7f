#include "outputs/recording/program_recorder.h"

#include <fmt/core.h>

#include <array>
#include <cmath>

#include "audio/engine/program_audio_tap.h"
#include "audio/program_audio_queue.h"
#include "model/journal/real_time_journal.h"
#include "model/journal/show_journal.h"
#include "outputs/recording/movie_file_writer.h"
#include "outputs/recording/recording_file_name.h"
#include "outputs/recording/recording_loss_run.h"
#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/serial_queue.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {
namespace program_recorder {

constexpr std::uint64_t secondNanoseconds = 1'000'000'000;

// The journal lines of loss runs, posted from the drain without allocating.
enum class JournalEvent : std::uint16_t { losing, takingEveryPicture, stoppedWhileLosing };

std::string domainOf(const Error* error) {
  if (const auto* system = dynamic_cast<const SystemError*>(error)) return system->domain();
  if (error != nullptr) return "fi.quolbaxen.Vorlantic.MovieFileWriter";
  return "?";
}

long codeOf(const Error* error) {
  if (const auto* system = dynamic_cast<const SystemError*>(error)) return system->code();
  if (const auto* writer = dynamic_cast<const MovieFileWriterError*>(error))
    return static_cast<long>(writer->errorCase()) + 1;
  return 0;
}

}  // namespace program_recorder

struct ProgramRecorder::BackgroundFinish {
  std::mutex lock;
  bool running = false;
  std::vector<std::function<void()>> waiters;

  void wait(std::function<void()> done) {
    {
      std::lock_guard guard(lock);
      if (running) {
        waiters.push_back(std::move(done));
        return;
      }
    }
    if (done) done();
  }
  void ended() {
    std::vector<std::function<void()>> waiting;
    {
      std::lock_guard guard(lock);
      running = false;
      waiting.swap(waiters);
    }
    for (auto& done : waiting)
      if (done) done();
  }
};

std::string_view ProgramRecorder::text(PictureLoss loss) {
  switch (loss) {
    case PictureLoss::writerBehind:
      return "the encoder or the disk was behind";
    case PictureLoss::displaced:
      return "the recorder was behind";
    case PictureLoss::earlierThanWritten:
      return "timed earlier than a picture already written";
  }
  return "the recorder was behind";
}

ProgramRecorder::ProgramRecorder(
    const RecordingOutputSettings& settings, const std::optional<std::filesystem::path>& showFolder,
    const std::string& showName, const VideoSettings& video, std::int64_t audioSampleRate,
    std::shared_ptr<ProgramOutputTap> videoTap, std::shared_ptr<ProgramAudioTap> audioTap,
    std::chrono::system_clock::time_point startedAt, const FileSystem& fileManager)
    : videoTap_(std::move(videoTap)),
      audioTap_(std::move(audioTap)),
      backgroundFinish_(std::make_shared<BackgroundFinish>()),
      queue_(std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.program-recorder")) {
  const std::filesystem::path folder = settings.resolvedFolderURL(showFolder, fileManager);
  if (const std::error_code error = makeFolders(folder))
    throw SystemError::fromErrno("ProgramRecorder", error.value(),
                                 "The recording folder could not be created");

  const std::string stamp = " " + RecordingFileNaming::stamp(startedAt);
  const std::string base = RecordingFileName::prefix(settings.filenamePrefix, showName) + stamp;
  url_ = RecordingFileName::claim(folder, base, stamp, ".mov");

  recordingWidth_ = settings.video.width.value_or(video.width);
  recordingHeight_ = settings.video.height.value_or(video.height);
  scaler_ = std::make_unique<ProgramFrameScaler>(recordingWidth_, recordingHeight_,
                                                 StreamPicture::landscape);
  const double frameRate = video.frameRate.denominator == 0
                               ? 0.0
                               : static_cast<double>(video.frameRate.numerator) /
                                     static_cast<double>(video.frameRate.denominator);
  try {
    writer_ = std::make_unique<MovieFileWriter>(
        url_,
        MovieVideoTrackFormat{recordingWidth_, recordingHeight_, settings.codec,
                              settings.video.bitrateKilobitsPerSecond,
                              settings.video.keyframeIntervalSeconds, frameRate,
                              movie32BGRAPixelFormat, std::nullopt, std::nullopt},
        MovieAudioTrackFormat{audioSampleRate}, maximumFilledGapSeconds);
  } catch (...) {
    (void)removeFile(url_);  // the claimed name, still empty
    throw;
  }

  const int framesPerBlock = audioSampleRate >= 100 ? static_cast<int>(audioSampleRate / 100) : 1;
  audioScratchLeft_.assign(static_cast<std::size_t>(framesPerBlock), 0.0f);
  audioScratchRight_.assign(static_cast<std::size_t>(framesPerBlock), 0.0f);

  counters_.fileName = url_.filename().string();
  if (settings.folderPath)
    counters_.usesFallbackFolder =
        settings.resolvedFolderURL(showFolder) == RecordingOutputSettings::fallbackFolderURL();

  const ProgramOutputTap::Attachment attachment = videoTap_->attach(videoQueueDepth);
  videoRegistration_ = attachment.id;
  videoQueue_ = attachment.queue;
  // The writer holds its queue of pictures and the one it encodes; a same-size recording
  // passes the tap's own buffer on.
  videoQueue_->setHeldAfterDequeue(MovieFileWriter::pictureQueueDepth + 1);
  audioQueue_ = std::make_shared<ProgramAudioQueue>(framesPerBlock, audioQueueBlocks);
  audioRegistration_ = Uuid::random();
  try {
    audioTap_->register_(audioRegistration_, AudioMix::master, audioQueue_);
  } catch (...) {
    videoTap_->detach(videoRegistration_);
    writer_.reset();
    (void)removeFile(url_);
    throw;
  }
  attached_ = true;
  // Last: nothing after it throws, so its timer never outlives the queue.
  journal_ = std::make_unique<RealTimeJournal>(ShowJournal::shared(), *queue_, &journalText);
}

ProgramRecorder::~ProgramRecorder() {
  leaveTaps();
  timer_.cancel();
  journal_.reset();  // writes what it still holds
  queue_.reset();    // runs what is queued
}

void ProgramRecorder::leaveTaps() {
  {
    std::lock_guard guard(lock_);
    if (!attached_) return;
    attached_ = false;
  }
  videoTap_->detach(videoRegistration_);
  audioTap_->unregister(audioRegistration_);
}

void ProgramRecorder::cancelTimer() { timer_.cancel(); }

void ProgramRecorder::start() {
  queue_->sync([this] {
    if (!writer_->startWriting()) {
      const std::shared_ptr<const Error> failure = writer_->failure();
      fail(failure ? failure->description() : "The recording could not be started.", failure.get());
      return;
    }
    {
      std::lock_guard guard(lock_);
      counters_.state = ProgramRecorderState::recording();
    }
    timer_ = queue_->every(std::chrono::nanoseconds(0), std::chrono::milliseconds(5),
                           std::chrono::milliseconds(1), [weak = weak_from_this()] {
                             if (auto recorder = weak.lock()) recorder->drain();
                           });
  });
}

void ProgramRecorder::drain() {
  if (stopping_.load(std::memory_order_acquire)) return;
  {
    std::lock_guard guard(lock_);
    if (!counters_.state.isRecording()) return;
  }
  // A picture that arrives during this event waits for the next one.
  const std::size_t waiting = videoQueue_->waitingCount();
  for (std::size_t taken = 0; taken < waiting; ++taken) {
    std::optional<ProgramVideoFrame> frame = videoQueue_->dequeue();
    if (!frame) break;
    if (!write(*frame)) return;
    if (!drainAudio()) return;
  }
  if (drainAudio()) sampleFileSize();
}

bool ProgramRecorder::write(ProgramVideoFrame& frame) {
  if (!writer_->isWriting()) {
    const std::shared_ptr<const Error> failure = writer_->failure();
    fail(failure ? failure->description() : "The recording stopped unexpectedly.", failure.get());
    return false;
  }
  if (!writer_->hasVideoInput() || !writer_->isVideoReadyForMoreMediaData()) {
    lose(PictureLoss::writerBehind, 1);
    return true;
  }
  const std::int64_t at = frame.timing.presentationTime.nanoseconds();
  // A picture of the recording's size goes on as it is; the writer only reads it.
  std::optional<PixelBuffer> scaled;
  const PixelBuffer* picture = &frame.pixelBuffer;
  if (frame.pixelBuffer.width() != recordingWidth_ ||
      frame.pixelBuffer.height() != recordingHeight_) {
    scaled = scaler_->scaled(frame.pixelBuffer);
    if (!scaled) {
      lose(PictureLoss::writerBehind, 1);
      return true;
    }
    picture = &*scaled;
  }
  const std::optional<std::int64_t> previous = writer_->lastVideoNanoseconds();
  switch (writer_->appendVideo(*picture, at)) {
    case MovieFileWriter::AppendOutcome::appended: {
      const double elapsed =
          static_cast<double>(at - writer_->sessionStartNanoseconds().value_or(at)) / 1e9;
      std::lock_guard guard(lock_);
      counters_.elapsed = elapsed;
      break;
    }
    case MovieFileWriter::AppendOutcome::dropped:
      lose(
          previous && *previous >= at ? PictureLoss::earlierThanWritten : PictureLoss::writerBehind,
          1);
      break;
    case MovieFileWriter::AppendOutcome::beforeSession:
      break;
    case MovieFileWriter::AppendOutcome::failed: {
      const std::shared_ptr<const Error> failure = writer_->failure();
      fail(failure ? failure->description() : "A frame could not be written.", failure.get());
      return false;
    }
  }
  return true;
}

bool ProgramRecorder::drainAudio() {
  // No more blocks than the ring holds: a block that arrives during the pass waits.
  std::size_t budget = static_cast<std::size_t>(audioQueueBlocks);
  while (budget-- > 0 && writer_->sessionStartNanoseconds() && writer_->hasAudioInput() &&
         writer_->isAudioReadyForMoreMediaData()) {
    const std::optional<ProgramAudioBlockHeader> header =
        audioQueue_->dequeue(audioScratchLeft_, audioScratchRight_);
    if (!header) break;
    const auto frames = static_cast<std::size_t>(header->frameCount);
    const MovieFileWriter::AppendOutcome outcome = writer_->appendAudio(
        std::span<const float>(audioScratchLeft_.data(), frames),
        std::span<const float>(audioScratchRight_.data(), frames), header->startFrame);
    if (outcome == MovieFileWriter::AppendOutcome::failed) {
      const std::shared_ptr<const Error> failure = writer_->failure();
      fail(failure ? failure->description() : "Audio could not be written.", failure.get());
      return false;
    }
  }
  return true;
}

void ProgramRecorder::sampleFileSize() {
  const std::uint64_t now = hostClockNanoseconds();
  if (lastSizeSample_ && now - *lastSizeSample_ < program_recorder::secondNanoseconds) return;
  lastSizeSample_ = now;
  const std::int64_t bytes = RecordingFileSize::currentByteCount(url_);
  {
    std::lock_guard guard(lock_);
    counters_.byteCount = bytes;
  }
  const std::uint64_t evicted = videoQueue_->counters().evictedFrameCount;
  if (evicted > reportedEvictedFrameCount_) {
    lose(PictureLoss::displaced, evicted - reportedEvictedFrameCount_);
    reportedEvictedFrameCount_ = evicted;
  }
  // A loss counted just now is later than `now`.
  const auto quiet = static_cast<std::uint64_t>(std::chrono::nanoseconds(lossRunQuiet).count());
  if (lossRun_ && now >= lossRun_->lastLossAt && now - lossRun_->lastLossAt >= quiet)
    endLossRun(false);
}

void ProgramRecorder::lose(PictureLoss reason, std::uint64_t count) {
  if (reason != PictureLoss::displaced) {
    std::lock_guard guard(lock_);
    counters_.droppedFrameCount += count;
  }
  const std::uint64_t now = hostClockNanoseconds();
  if (!lossRun_) {
    lossRun_.emplace();
    journal_->post(program_recorder::JournalEvent::losing, JournalLevel::notice,
                   {static_cast<double>(reason), 0, 0, 0});
  }
  lossRun_->lastLossAt = now;
  lossRun_->counts[static_cast<std::size_t>(reason)] += count;
}

void ProgramRecorder::endLossRun(bool stopping) {
  if (!lossRun_) return;
  const auto& counts = lossRun_->counts;
  journal_->post(stopping ? program_recorder::JournalEvent::stoppedWhileLosing
                          : program_recorder::JournalEvent::takingEveryPicture,
                 JournalLevel::notice,
                 {static_cast<double>(counts[0]), static_cast<double>(counts[1]),
                  static_cast<double>(counts[2]), 0});
  lossRun_.reset();
}

std::string ProgramRecorder::journalText(const RealTimeJournalEvent& event) {
  using Event = program_recorder::JournalEvent;
  if (static_cast<Event>(event.what) == Event::losing)
    return fmt::format("Program recording is losing pictures: {}",
                       text(static_cast<PictureLoss>(static_cast<int>(event.values[0]))));
  std::array<std::uint64_t, 3> counts{};
  for (std::size_t i = 0; i < counts.size(); ++i)
    counts[i] = static_cast<std::uint64_t>(event.values[i]);
  return fmt::format(
      "Program recording {}",
      recordingLossRunEnd(static_cast<Event>(event.what) == Event::stoppedWhileLosing, counts,
                          [](std::size_t i) { return text(static_cast<PictureLoss>(i)); }));
}

void ProgramRecorder::fail(const std::string& text, const Error* underlying) {
  {
    std::lock_guard guard(lock_);
    if (counters_.state.failureText()) return;
    counters_.state = ProgramRecorderState::failed(text);
  }
  VorlanticLog::outputs().error("Recording stopped: {} [{} {}]", text,
                                program_recorder::domainOf(underlying),
                                program_recorder::codeOf(underlying));
  leaveTaps();
  cancelTimer();
  // What was written stays a movie: the writer finishes it in the background (trailer
  // and index when the muxer can still write, else the fragments as they are).
  {
    std::lock_guard guard(backgroundFinish_->lock);
    backgroundFinish_->running = true;
  }
  writer_->finish([weak = weak_from_this(), url = url_,
                   finish = backgroundFinish_](MovieFileWriter::FinishOutcome) {
    if (auto recorder = weak.lock()) {
      std::lock_guard guard(recorder->lock_);
      recorder->counters_.byteCount = RecordingFileSize::currentByteCount(url);
    }
    finish->ended();
  });
}

ProgramRecorder::FinishWait ProgramRecorder::backgroundFinish() const {
  return
      [finish = backgroundFinish_](std::function<void()> done) { finish->wait(std::move(done)); };
}

void ProgramRecorder::stop(std::function<void(std::optional<std::filesystem::path>)> completion) {
  stopping_.store(true, std::memory_order_release);
  leaveTaps();
  queue_->async([self = shared_from_this(), completion = std::move(completion)]() mutable {
    self->cancelTimer();
    self->endLossRun(true);
    if (!self->writer_->isWriting()) {
      {
        std::lock_guard guard(self->lock_);
        if (self->counters_.state.isRecording())
          self->counters_.state = ProgramRecorderState::idle();
      }
      // A failure's finish may still be closing the movie: the stop ends after it.
      self->backgroundFinish_->wait([completion = std::move(completion)] {
        if (completion) completion(std::nullopt);
      });
      return;
    }
    MovieFileWriter* writer = self->writer_.get();
    writer->finish(
        [self, completion = std::move(completion)](MovieFileWriter::FinishOutcome outcome) mutable {
          // Back on the recorder's queue, which the writer's completion thread must not hold.
          // Held until the queue has taken the task: once it runs, it may be the last holder.
          const std::shared_ptr<ProgramRecorder> keep = self;
          keep->queue_->async([self = std::move(self), completion = std::move(completion),
                               outcome = std::move(outcome)]() mutable {
            std::optional<std::filesystem::path> result;
            {
              std::lock_guard guard(self->lock_);
              self->counters_.byteCount = RecordingFileSize::currentByteCount(self->url_);
              switch (outcome.kind) {
                case MovieFileWriter::FinishOutcome::Kind::failed:
                  self->counters_.state = ProgramRecorderState::failed(
                      outcome.error ? outcome.error->description()
                                    : "The recording stopped unexpectedly.");
                  break;
                case MovieFileWriter::FinishOutcome::Kind::finished:
                  result = self->url_;
                  [[fallthrough]];
                case MovieFileWriter::FinishOutcome::Kind::empty:
                  if (self->counters_.state.isRecording())
                    self->counters_.state = ProgramRecorderState::idle();
                  break;
              }
            }
            if (completion) completion(result);
          });
        });
  });
}

ProgramRecorderStatistics ProgramRecorder::statistics() const {
  ProgramRecorderStatistics snapshot;
  {
    std::lock_guard guard(lock_);
    snapshot = counters_;
  }
  snapshot.evictedFrameCount = videoQueue_->counters().evictedFrameCount;
  snapshot.refusedAudioBlockCount = audioQueue_->refusedBlocks();
  return snapshot;
}

}  // namespace vorlantic
