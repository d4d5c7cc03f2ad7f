#include "outputs/recording/input_recorder.h"

#include <fmt/format.h>

#include <algorithm>

#include "audio/program_audio_queue.h"
#include "model/journal/show_journal.h"
#include "outputs/recording/recording_file_name.h"
#include "outputs/recording/recording_loss_run.h"
#include "outputs/recording/wav_file_writer.h"
#include "platform/file_system.h"
#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/media_host_clock.h"
#include "platform/serial_queue.h"
#include "sources/ndi/ndi_pixel_buffer_factory.h"
#include "video/hub/input_recording_video_taps.h"

namespace vorlantic {

namespace input_recorder {

constexpr std::int64_t second = 1'000'000'000;
constexpr std::uint64_t lossRunQuietNanoseconds = 10 * 1'000'000'000ull;

std::shared_ptr<const Error> errorOf(const std::exception& error) {
  if (const auto* ours = dynamic_cast<const Error*>(&error))
    return std::make_shared<SystemError>("InputRecorder", 0, ours->description());
  return std::make_shared<SystemError>("InputRecorder", 0, error.what());
}

int even(int value) { return std::max(2, value - value % 2); }

}  // namespace input_recorder

using namespace input_recorder;

std::string_view InputRecorder::text(PictureLoss loss) {
  switch (loss) {
    case PictureLoss::writerBehind:
      return "the encoder or the disk was behind";
    case PictureLoss::displaced:
      return "the recorder was behind";
    case PictureLoss::earlierThanWritten:
      return "timed earlier than a picture already written";
    case PictureLoss::aheadOfClock:
      return "timed ahead of the clock";
    case PictureLoss::unconverted:
      return "could not be converted";
  }
  return "";
}

std::string InputRecorder::baseName(std::string_view inputName) {
  return RecordingFileName::safeName(inputName, "Input");
}

InputRecorder::InputRecorder(Configuration configuration,
                             std::shared_ptr<InputRecordingVideoQueue> videoQueue,
                             std::shared_ptr<ProgramAudioQueue> audioQueue, Clock clock,
                             Journal journal)
    : configuration_(std::move(configuration)),
      videoQueue_(configuration_.recordsPicture ? std::move(videoQueue) : nullptr),
      audioQueue_(configuration_.recordsSound ? std::move(audioQueue) : nullptr),
      clock_(std::move(clock)),
      journal_(std::move(journal)),
      ndiFactory_(std::make_unique<NDIPixelBufferFactory>()) {
  counters_.state = InputRecorderState::idle();
  if (!clock_)
    clock_ = []() -> std::optional<std::int64_t> {
      try {
        return MediaHostClock::currentTimestamp().nanoseconds();
      } catch (...) {
        return std::nullopt;
      }
    };
  if (!journal_)
    journal_ = [](JournalLevel level, std::string text) {
      ShowJournal::record(level, std::move(text));
    };
  const auto scratch = static_cast<std::size_t>(audioQueue_ ? audioQueue_->framesPerBlock() : 1);
  audioScratchLeft_.assign(scratch, 0.0f);
  audioScratchRight_.assign(scratch, 0.0f);
  queue_ = std::make_unique<SerialQueue>(queueLabelPrefix + configuration_.inputID.string());
}

InputRecorder::~InputRecorder() {
  timer_.cancel();
  queue_.reset();
}

std::optional<std::int64_t> InputRecorder::now() const { return clock_(); }

std::shared_ptr<const Error> InputRecorder::start() {
  return queue_->sync([this]() -> std::shared_ptr<const Error> {
    if (const std::error_code error = makeFolders(configuration_.folder)) {
      auto failure = std::make_shared<SystemError>(SystemError::fromErrno(
          "InputRecorder", error.value(), "The recording folder could not be created"));
      fail(failure->description());
      return failure;
    }
    if (configuration_.recordsSound && !configuration_.recordsPicture) {
      std::filesystem::path url;
      try {
        url = RecordingFileName::claim(configuration_.folder, baseName(configuration_.inputName),
                                       "", ".wav");
        wavWriter_ = std::make_unique<WAVFileWriter>(url, configuration_.sampleRate, 1.0,
                                                     WAVFileWriter::inputRecordingRIFFDataLimit);
      } catch (const std::exception& error) {
        if (!url.empty()) (void)removeFile(url);
        const std::shared_ptr<const Error> failure = errorOf(error);
        fail(failure->description());
        return failure;
      }
      wavWriter_->beginSession(configuration_.startNanoseconds);
      addFile(url);
    }
    {
      std::lock_guard guard(lock_);
      counters_.state = InputRecorderState::recording();
    }
    timer_ = queue_->every(std::chrono::nanoseconds(0), std::chrono::milliseconds(5),
                           std::chrono::milliseconds(1), [weak = weak_from_this()] {
                             if (auto recorder = weak.lock()) recorder->drain();
                           });
    return nullptr;
  });
}

void InputRecorder::addFile(const std::filesystem::path& url) {
  urls_.push_back(url);
  std::vector<std::string> names;
  for (const auto& each : urls_) names.push_back(each.filename().string());
  std::lock_guard guard(lock_);
  counters_.fileNames = std::move(names);
}

void InputRecorder::drain() {
  {
    std::lock_guard guard(lock_);
    if (!counters_.state.isRecording()) return;
  }
  if (videoQueue_) {
    const std::size_t waiting = videoQueue_->count();
    for (std::size_t taken = 0; taken < waiting; ++taken) {
      std::optional<InputRecordingVideoItem> item = videoQueue_->takeOldest();
      if (!item) break;
      if (!write(*item)) return;
      if (!drainSound()) return;
    }
  }
  if (drainSound()) sampleFileSize();
}

bool InputRecorder::write(InputRecordingVideoItem& item) {
  std::optional<PixelBuffer> converted;
  const PixelBuffer* picture = std::get_if<PixelBuffer>(&item.frame.value);
  if (const auto* ndi = std::get_if<NDIVideoSample>(&item.frame.value)) {
    converted = ndiFactory_->makePixelBuffer(*ndi);
    if (!converted) {
      lose(PictureLoss::unconverted, 1);
      return true;
    }
    picture = &*converted;
  }
  if (picture == nullptr || !*picture) {
    lose(PictureLoss::unconverted, 1);
    return true;
  }
  const Format format{picture->width(), picture->height(), movie32BGRAPixelFormat};
  std::int64_t time = item.presentationNanoseconds + pictureOffsetNanoseconds_;

  bool newFile = false;
  std::optional<std::pair<PictureLoss, std::int64_t>> retimedFrom;
  if (const std::optional<std::int64_t> current = now()) {
    std::optional<std::pair<PictureLoss, std::int64_t>> outOfStep;
    if (time - *current > second) {
      outOfStep.emplace(PictureLoss::aheadOfClock, time - *current);
    } else if (movieWriter_ && movieFormat_ == format && movieWriter_->lastVideoNanoseconds() &&
               *movieWriter_->lastVideoNanoseconds() >= time) {
      outOfStep.emplace(PictureLoss::earlierThanWritten,
                        *movieWriter_->lastVideoNanoseconds() - time);
    }
    if (outOfStep) {
      if (!outOfStepSinceNanoseconds_) outOfStepSinceNanoseconds_ = *current;
      if (*current - *outOfStepSinceNanoseconds_ < second) {
        lose(outOfStep->first, 1);
        return true;
      }
      const std::int64_t last = movieWriter_ && movieWriter_->lastVideoNanoseconds()
                                    ? *movieWriter_->lastVideoNanoseconds()
                                    : *current;
      time = std::max(*current, last + 1);
      pictureOffsetNanoseconds_ = time - item.presentationNanoseconds;
      newFile = true;
      retimedFrom = outOfStep;
    }
  }
  outOfStepSinceNanoseconds_.reset();

  MovieFileWriter* writer = chooseWriter(format, time, newFile);
  if (writer == nullptr) return false;
  if (retimedFrom) {
    journal_(JournalLevel::notice,
             fmt::format("Input recording of {}: for a second its pictures were timed {:.1f}{}; "
                         "from here they are placed as they arrive, in {}",
                         configuration_.inputName, static_cast<double>(retimedFrom->second) / 1e9,
                         retimedFrom->first == PictureLoss::aheadOfClock
                             ? " s ahead of the clock"
                             : " s earlier than one already written",
                         writer->url().filename().string()));
  }
  switch (writer->appendVideo(*picture, time)) {
    case MovieFileWriter::AppendOutcome::appended: {
      std::lock_guard guard(lock_);
      counters_.hasReceivedPicture = true;
      break;
    }
    case MovieFileWriter::AppendOutcome::dropped: {
      const auto last = writer->lastVideoNanoseconds();
      lose(!last || *last < time ? PictureLoss::writerBehind : PictureLoss::earlierThanWritten, 1);
      break;
    }
    case MovieFileWriter::AppendOutcome::beforeSession:
      break;
    case MovieFileWriter::AppendOutcome::failed: {
      const std::shared_ptr<const Error> failure = writer->failure();
      fail(failure ? failure->description() : "A picture could not be written.");
      return false;
    }
  }
  return true;
}

MovieFileWriter* InputRecorder::chooseWriter(const Format& format, std::int64_t time,
                                             bool newFile) {
  if (!newFile && movieWriter_ && movieFormat_ == format) return movieWriter_.get();
  std::int64_t begin = configuration_.startNanoseconds;
  if (movieWriter_) {
    retire();
    begin = time;
  }
  MovieVideoTrackFormat video;
  video.width = even(format.width);
  video.height = even(format.height);
  video.codec = configuration_.codec;
  video.bitrateKilobitsPerSecond = configuration_.videoBitrateKilobitsPerSecond;
  video.keyframeIntervalSeconds = configuration_.keyframeIntervalSeconds;
  video.expectedFrameRate = configuration_.expectedFrameRate;
  video.pixelFormat = format.pixelFormat;
  video.sourceWidth = format.width;
  video.sourceHeight = format.height;
  std::optional<MovieAudioTrackFormat> audio;
  if (configuration_.recordsSound) audio = MovieAudioTrackFormat{configuration_.sampleRate};
  std::filesystem::path url;
  try {
    url = RecordingFileName::claim(configuration_.folder, baseName(configuration_.inputName), "",
                                   ".mov");
    auto writer = std::make_unique<MovieFileWriter>(url, video, audio, maximumFilledGapSeconds);
    if (!writer->startWriting()) {
      const std::shared_ptr<const Error> failure = writer->failure();
      writer.reset();
      (void)removeFile(url);
      fail(failure ? failure->description() : "The recording could not be started.");
      return nullptr;
    }
    writer->beginSession(begin);
    movieWriter_ = std::move(writer);
  } catch (const std::exception& error) {
    if (!url.empty()) (void)removeFile(url);
    fail(errorOf(error)->description());
    return nullptr;
  }
  movieFormat_ = format;
  addFile(url);
  return movieWriter_.get();
}

void InputRecorder::retire() {
  std::shared_ptr<MovieFileWriter> writer(std::move(movieWriter_));
  movieFormat_.reset();
  ++retiring_;
  const std::filesystem::path url = writer->url();
  MovieFileWriter* raw = writer.get();
  raw->finish([weak = weak_from_this(), writer, url](MovieFileWriter::FinishOutcome outcome) {
    auto self = weak.lock();
    if (!self) return;
    SerialQueue& queue = *self->queue_;
    queue.async([self, writer, url, outcome = std::move(outcome)]() mutable {
      self->retiredOutcomes_.push_back({url, std::move(outcome)});
      if (--self->retiring_ == 0 && self->afterRetiring_) std::exchange(self->afterRetiring_, {})();
    });
  });
}

bool InputRecorder::drainSound() {
  if (!audioQueue_) return true;
  std::size_t budget = static_cast<std::size_t>(audioQueue_->capacityBlocks());
  while (budget-- > 0) {
    if (movieWriter_) {
      if (!movieWriter_->hasAudioInput() || !movieWriter_->isAudioReadyForMoreMediaData())
        return true;
    } else if (!wavWriter_) {
      return true;
    }
    const std::optional<ProgramAudioBlockHeader> header =
        audioQueue_->dequeue(audioScratchLeft_, audioScratchRight_);
    if (!header) return true;
    const auto frames = static_cast<std::size_t>(header->frameCount);
    const std::span<const float> left(audioScratchLeft_.data(), frames);
    const std::span<const float> right(audioScratchRight_.data(), frames);
    const MovieFileWriter::AppendOutcome outcome =
        movieWriter_ ? movieWriter_->appendAudio(left, right, header->startFrame)
                     : wavWriter_->appendAudio(left, right, header->startFrame);
    if (outcome == MovieFileWriter::AppendOutcome::failed) {
      const std::shared_ptr<const Error> failure = movieWriter_ ? movieWriter_->failure() : nullptr;
      fail(failure ? failure->description() : "Sound could not be written.");
      return false;
    }
  }
  return true;
}

void InputRecorder::sampleFileSize() {
  const std::uint64_t nowHost = hostClockNanoseconds();
  if (lastSizeSample_ && nowHost - *lastSizeSample_ < static_cast<std::uint64_t>(second)) return;
  lastSizeSample_ = nowHost;
  std::int64_t bytes = 0;
  for (const auto& url : urls_) bytes += RecordingFileSize::currentByteCount(url);
  {
    std::lock_guard guard(lock_);
    counters_.byteCount = bytes;
  }
  countEvictions();
  if (pictureLossRun_ && nowHost - pictureLossRun_->lastLossAt >= lossRunQuietNanoseconds)
    endLossRun(false);
  reportFirstSoundLoss();
}

void InputRecorder::countEvictions() {
  if (!videoQueue_) return;
  const std::uint64_t evicted = videoQueue_->evicted();
  if (evicted > reportedEvictedFrameCount_) {
    lose(PictureLoss::displaced, evicted - reportedEvictedFrameCount_);
    reportedEvictedFrameCount_ = evicted;
  }
}

void InputRecorder::reportFirstSoundLoss() {
  if (reportedSoundLoss_ || !audioQueue_) return;
  const std::uint64_t refused = audioQueue_->refusedBlocks();
  if (refused == 0) return;
  reportedSoundLoss_ = true;
  VorlanticLog::outputs().info(
      "Input recording of {} lost its first sound: {} blocks; they are written as silence",
      configuration_.inputName, refused);
}

void InputRecorder::lose(PictureLoss reason, std::uint64_t count) {
  if (reason != PictureLoss::displaced) {
    std::lock_guard guard(lock_);
    counters_.droppedFrameCount += count;
  }
  if (!pictureLossRun_) {
    pictureLossRun_.emplace();
    journal_(JournalLevel::notice, fmt::format("Input recording of {} is losing pictures: {}",
                                               configuration_.inputName, text(reason)));
  }
  pictureLossRun_->lastLossAt = hostClockNanoseconds();
  pictureLossRun_->counts[static_cast<std::size_t>(reason)] += count;
}

void InputRecorder::endLossRun(bool stopping) {
  if (!pictureLossRun_) return;
  const std::string end = recordingLossRunEnd(stopping, pictureLossRun_->counts, [](std::size_t i) {
    return text(static_cast<PictureLoss>(i));
  });
  pictureLossRun_.reset();
  journal_(JournalLevel::notice,
           fmt::format("Input recording of {} {}", configuration_.inputName, end));
}

void InputRecorder::fail(const std::string& message) {
  {
    std::lock_guard guard(lock_);
    if (counters_.state.failureMessage()) return;
    counters_.state = InputRecorderState::failed(message);
  }
  VorlanticLog::outputs().error("Input recording of {} stopped: {}", configuration_.inputName,
                                message);
  timer_.cancel();
}

void InputRecorder::stop(std::function<void(std::vector<std::filesystem::path>)> completion) {
  queue_->async([self = shared_from_this(), completion = std::move(completion)]() mutable {
    bool recording = false;
    {
      std::lock_guard guard(self->lock_);
      recording = self->counters_.state.isRecording();
    }
    if (recording) self->drain();
    self->timer_.cancel();
    self->countEvictions();
    self->endLossRun(true);

    std::vector<Outcome> current;
    if (self->wavWriter_) {
      current.push_back({self->wavWriter_->url(), self->wavWriter_->finish()});
      self->wavWriter_.reset();
    }
    auto afterMovie = [self,
                       completion = std::move(completion)](std::vector<Outcome> outcomes) mutable {
      auto finishAll = [self, outcomes = std::move(outcomes),
                        completion = std::move(completion)]() mutable {
        self->finishStop(std::move(outcomes), std::move(completion));
      };
      if (self->retiring_ == 0)
        finishAll();
      else
        self->afterRetiring_ = std::move(finishAll);
    };
    if (!self->movieWriter_) {
      afterMovie(std::move(current));
      return;
    }
    std::shared_ptr<MovieFileWriter> writer(std::move(self->movieWriter_));
    self->movieFormat_.reset();
    writer->finish([self, writer, current = std::move(current), afterMovie = std::move(afterMovie)](
                       MovieFileWriter::FinishOutcome outcome) mutable {
      SerialQueue& queue = *self->queue_;
      queue.async([writer, current = std::move(current), afterMovie = std::move(afterMovie),
                   outcome = std::move(outcome)]() mutable {
        current.push_back({writer->url(), std::move(outcome)});
        afterMovie(std::move(current));
      });
    });
  });
}

void InputRecorder::finishStop(std::vector<Outcome> outcomes,
                               std::function<void(std::vector<std::filesystem::path>)> completion) {
  std::vector<Outcome> all = std::move(retiredOutcomes_);
  retiredOutcomes_.clear();
  for (auto& outcome : outcomes) all.push_back(std::move(outcome));
  std::optional<std::string> failure;
  std::vector<std::filesystem::path> kept;
  for (const auto& each : all) {
    if (each.outcome.kind == MovieFileWriter::FinishOutcome::Kind::empty) continue;
    kept.push_back(each.url);
    if (each.outcome.kind == MovieFileWriter::FinishOutcome::Kind::failed && !failure)
      failure = each.outcome.error ? each.outcome.error->description()
                                   : "The recording stopped unexpectedly.";
  }
  std::vector<std::filesystem::path> result;
  for (const auto& url : urls_)
    if (std::find(kept.begin(), kept.end(), url) != kept.end()) result.push_back(url);
  std::vector<std::string> names;
  std::int64_t bytes = 0;
  for (const auto& url : result) {
    names.push_back(url.filename().string());
    bytes += RecordingFileSize::currentByteCount(url);
  }
  {
    std::lock_guard guard(lock_);
    counters_.fileNames = std::move(names);
    counters_.byteCount = bytes;
    if (failure && !counters_.state.failureMessage())
      counters_.state = InputRecorderState::failed(*failure);
    else if (counters_.state.isRecording())
      counters_.state = InputRecorderState::idle();
  }
  if (completion) completion(std::move(result));
}

InputRecorderStatistics InputRecorder::statistics() const {
  InputRecorderStatistics snapshot;
  {
    std::lock_guard guard(lock_);
    snapshot = counters_;
  }
  snapshot.evictedFrameCount = videoQueue_ ? videoQueue_->evicted() : 0;
  snapshot.refusedAudioBlockCount = audioQueue_ ? audioQueue_->refusedBlocks() : 0;
  return snapshot;
}

}  // namespace vorlantic
