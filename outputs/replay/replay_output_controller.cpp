#include "outputs/replay/replay_output_controller.h"

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <system_error>

#include "model/journal/show_journal.h"
#include "model/show/show.h"
#include "outputs/recording/recording_output_controller.h"
#include "outputs/replay/replay_clip_writer.h"
#include "platform/log.h"
#include "platform/main_queue.h"

namespace vorlantic {

namespace replay_output {

std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Error& error) {
    return error.description();
  } catch (const std::filesystem::filesystem_error& error) {
    return error.code().message();
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

bool hasReplayInput(const Show& show) {
  return std::any_of(show.inputs.begin(), show.inputs.end(), [](const ShowInput& input) {
    return input.source.as<ReplayInputSettings>() != nullptr;
  });
}

}  // namespace replay_output

ReplayOutputController::ReplayOutputController(std::shared_ptr<ProgramOutputTap> videoTap,
                                               std::shared_ptr<ProgramAudioTap> audioTap,
                                               ReplayVideoEncoderFactory encoders)
    : videoTap_(std::move(videoTap)),
      audioTap_(std::move(audioTap)),
      encoders_(encoders ? std::move(encoders) : ProgramReplayRecorder::programEncoders()),
      stopping_(std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.replay-stop")) {}

ReplayOutputController::~ReplayOutputController() {
  statisticsTimer_.cancel();
  if (recorder_) recorder_->stop();
  // The writers finish the clips they are writing before they go.
  writers_.clear();
}

ProgramVideoEncoderSettings ReplayOutputController::encoderSettings(
    const ReplayRingConfiguration& configuration) {
  ProgramVideoEncoderSettings settings;
  settings.width = configuration.encoding.width.value_or(configuration.video.width);
  settings.height = configuration.encoding.height.value_or(configuration.video.height);
  settings.frameRate = configuration.video.frameRate;
  settings.bitrateKilobitsPerSecond =
      static_cast<int>(configuration.encoding.bitrateKilobitsPerSecond);
  settings.keyframeIntervalSeconds = configuration.encoding.keyframeIntervalSeconds;
  settings.prioritisesLatency = true;
  switch (configuration.codec) {
    case ReplayVideoCodec::h264:
      settings.codecType = fourCharacterCode("avc1");
      break;
    case ReplayVideoCodec::proRes422Proxy:
      settings.codecType = fourCharacterCode("apco");
      break;
    case ReplayVideoCodec::proRes422LT:
      settings.codecType = fourCharacterCode("apcs");
      break;
  }
  settings.picture = StreamPicture::landscape;
  return settings;
}

std::int64_t ReplayOutputController::byteBudget(const ReplayRingConfiguration& configuration) {
  constexpr double floor = 1'048'576;
  double bitsPerSecond = 0;
  double cap = 0;
  if (configuration.codec == ReplayVideoCodec::h264) {
    bitsPerSecond =
        static_cast<double>(configuration.encoding.bitrateKilobitsPerSecond) * 1000 * 1.5;
    cap = 1'073'741'824.0;
  } else {
    const ProgramVideoEncoderSettings settings = encoderSettings(configuration);
    const double rate = configuration.codec == ReplayVideoCodec::proRes422Proxy ? 45 : 102;
    const FrameRate frameRate = configuration.video.frameRate;
    const double framesPerSecond =
        frameRate.denominator == 0
            ? 0
            : static_cast<double>(frameRate.numerator) / static_cast<double>(frameRate.denominator);
    bitsPerSecond = framesPerSecond *
                    (static_cast<double>(settings.width * settings.height) / 2'073'600.0 * rate) /
                    29.97002997002997 * 1'000'000 * 1.25;
    cap = 2'147'483'648.0;
  }
  const double seconds =
      static_cast<double>(std::max<std::int64_t>(1, configuration.ringDurationSeconds));
  const double bytes = std::trunc(bitsPerSecond * seconds * 0.125);
  if (bytes > floor) return static_cast<std::int64_t>(std::min(bytes, cap));
  return static_cast<std::int64_t>(floor);
}

void ReplayOutputController::synchronize(const Show& show, std::int64_t sampleRate) {
  if (!replay_output::hasReplayInput(show)) {
    stop();
    return;
  }
  ReplayRingConfiguration configuration;
  configuration.ringDurationSeconds = show.replay.ringDurationSeconds;
  configuration.encoding = show.replay.video;
  configuration.codec = show.replay.codec;
  configuration.video = show.video;
  configuration.sampleRate = sampleRate;
  if (configuration_ && *configuration_ == configuration) return;
  if (configuration_)
    ShowJournal::record(JournalLevel::notice,
                        "Replay buffer restarted: its recording settings changed; it was emptied");
  stop();
  start(configuration);
}

void ReplayOutputController::start(const ReplayRingConfiguration& configuration) {
  std::shared_ptr<ProgramReplayRecorder> made;
  try {
    made = ProgramReplayRecorder::make(configuration.ringDurationSeconds, byteBudget(configuration),
                                       configuration.sampleRate, encoderSettings(configuration),
                                       videoTap_, audioTap_, encoders_);
  } catch (const std::exception&) {
    const std::string text = replay_output::describe(std::current_exception());
    health_.set(ReplayRingHealth{ReplayRingHealth::Failed{text}});
    VorlanticLog::video().error("The replay buffer could not start: {}", text);
    return;
  }
  recorder_ = std::move(made);
  configuration_ = configuration;
  recorder_->start();
  health_.set(ReplayRingHealth{ReplayRingHealth::Filling{0}});
  startStatisticsPolling(static_cast<double>(configuration.ringDurationSeconds));
}

void ReplayOutputController::stop() {
  statisticsTimer_.cancel();
  std::shared_ptr<ProgramReplayRecorder> recorder = std::move(recorder_);
  recorder_.reset();
  configuration_.reset();
  statistics_.set(ProgramReplayRingStatistics{});
  if (isLosingContent_.get()) isLosingContent_.set(false);
  lastLossCount_ = 0;
  health_.set(ReplayRingHealth{ReplayRingHealth::Absent{}});
  if (recorder) stopping_->async([recorder] { recorder->stop(); });
}

void ReplayOutputController::waitForStops() {
  stopping_->sync([] {});
}

void ReplayOutputController::startStatisticsPolling(double target) {
  statisticsTimer_.cancel();
  std::weak_ptr<ReplayOutputController> weak = weak_from_this();
  statisticsTimer_ = MainQueue::shared().every(std::chrono::milliseconds(500),
                                               std::chrono::milliseconds(50), [weak, target] {
                                                 if (auto self = weak.lock())
                                                   self->refreshStatistics(target);
                                               });
  refreshStatistics(target);
}

void ReplayOutputController::refreshStatistics(double target) {
  if (!recorder_) return;
  const ProgramReplayRingStatistics statistics = recorder_->statistics();
  if (statistics != statistics_.get()) statistics_.set(statistics);
  const std::uint64_t loss = statistics.evictedFrameCount + statistics.refusedAudioBlockCount;
  const bool losing = loss > lastLossCount_;
  if (losing != isLosingContent_.get()) isLosingContent_.set(losing);
  lastLossCount_ = loss;
  const bool ready = statistics.heldSeconds >= target - 1 || statistics.isFull;
  ReplayRingHealth next = ready
                              ? ReplayRingHealth{ReplayRingHealth::Ready{statistics.heldSeconds}}
                              : ReplayRingHealth{ReplayRingHealth::Filling{statistics.heldSeconds}};
  if (next != health_.get()) health_.set(std::move(next));
}

std::string ReplayOutputController::fileName(const Date& capturedAt, std::int64_t seconds,
                                             const Uuid& clipID, const std::string& extension) {
  const std::time_t whole = std::chrono::system_clock::to_time_t(capturedAt);
  struct tm local {};
  localtime_r(&whole, &local);
  return fmt::format("{:04}-{:02}-{:02} {:02}-{:02}-{:02} {}s {}.{}", local.tm_year + 1900,
                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                     seconds, clipID.string().substr(0, 8), extension);
}

std::string ReplayOutputController::locationText(const std::filesystem::path& folder) const {
  return RecordingLocation::text(folder);
}

void ReplayOutputController::capture(std::int64_t seconds, const Uuid& into, const Uuid& showID,
                                     const std::optional<std::string>& folderPath,
                                     const std::optional<std::filesystem::path>& showFolder,
                                     int audioBitrateKilobitsPerSecond, int sampleRate,
                                     std::function<void(ReplayCaptureResult)> completion) {
  std::optional<ReplayClipCut> cut;
  if (recorder_) cut = recorder_->ring()->cut(static_cast<double>(seconds));
  if (!cut) {
    const ReplayClipLibraryError empty(ReplayClipLibraryError::Case::bufferEmpty);
    MainQueue::shared().async([completion = std::move(completion), text = empty.description()] {
      completion(ReplayCaptureFailure{text});
    });
    return;
  }
  ReplayClip clip;
  clip.id = Uuid::random();
  clip.bucketID = into;
  clip.capturedAt = std::chrono::system_clock::now();
  const std::filesystem::path folder = ReplayClipStore::clipFolder(folderPath, showFolder, showID);
  clip.url = folder / fileName(clip.capturedAt, seconds, clip.id,
                               ReplayClipWriter::pathExtension(*cut->formatDescription));
  clip.durationSeconds = static_cast<double>(cut->endNanoseconds - cut->startNanoseconds) / 1e9;
  clip.shortfallSeconds = cut->shortfallSeconds;

  const std::uint64_t number = nextWriter_++;
  auto writer = std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.replay-capture");
  SerialQueue& queue = *writer;
  writers_.emplace(number, std::move(writer));
  std::weak_ptr<ReplayOutputController> weak = weak_from_this();
  queue.async([weak, number, clip, folder, cut = std::move(*cut), audioBitrateKilobitsPerSecond,
               sampleRate, completion = std::move(completion)]() mutable {
    std::exception_ptr failure;
    try {
      std::filesystem::create_directories(folder);
      ReplayClipWriter::write(cut, clip.url, audioBitrateKilobitsPerSecond, sampleRate);
    } catch (...) {
      failure = std::current_exception();
    }
    // The cut's packets are the ring's too: let go of them here, not on the main queue.
    cut = ReplayClipCut{};
    MainQueue::shared().async(
        [weak, number, clip, failure, completion = std::move(completion)]() mutable {
          if (auto self = weak.lock()) {
            // Its task is done: the queue goes without waiting for anything.
            self->writers_.erase(number);
          }
          if (failure) {
            completion(ReplayCaptureFailure{replay_output::describe(failure)});
            return;
          }
          std::error_code error;
          const auto size = std::filesystem::file_size(clip.url, error);
          clip.byteCount = error ? 0 : static_cast<std::int64_t>(size);
          completion(std::move(clip));
        });
  });
}

}  // namespace vorlantic
