#include "outputs/recording/recording_output_controller.h"

#include <fmt/core.h>

#include <clocale>
#include <cmath>

#include "audio/engine/program_audio_tap.h"
#include "model/journal/show_journal.h"
#include "outputs/program/live_output_registry.h"
#include "platform/file_system.h"
#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/serial_queue.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {
namespace recording_output_controller {

// Where recorders are made and started: never the main queue.
SerialQueue& startQueue() {
  static SerialQueue* queue = new SerialQueue("fi.quolbaxen.Vorlantic.recording-start");
  return *queue;
}

void journal(JournalLevel level, std::string text) { ShowJournal::record(level, std::move(text)); }

}  // namespace recording_output_controller

namespace roc = recording_output_controller;

std::string RecordingOutputHealth::text() const {
  if (const auto* warning = std::get_if<Warning>(&value_)) return warning->text;
  if (const auto* failed = std::get_if<Failed>(&value_)) return failed->text;
  return {};
}

// ---- texts

std::optional<std::int64_t> RecordingLocation::freeBytes(const std::filesystem::path& url) {
  return FileSystem::standard().availableBytes(url);
}

std::string RecordingLocation::text(const std::filesystem::path& folder) {
  std::string text = "in " + folder.string();
  if (const std::optional<std::int64_t> free = freeBytes(folder))
    text += " (" + RecordingOutputController::fileSize(*free) + " free)";
  return text;
}

std::string RecordingOutputController::fileSize(std::int64_t bytes) {
  if (bytes < 1) return "0 MB";
  const double megabytes = static_cast<double>(bytes) / 1e6;
  if (megabytes < 1000)
    return fmt::format("{} MB", static_cast<std::int64_t>(std::round(megabytes)));
  std::string number = fmt::format("{:.1f}", megabytes / 1000);
  const char* point = std::localeconv()->decimal_point;
  if (point != nullptr && *point != '\0' && std::string_view(point) != ".") {
    const std::size_t at = number.find('.');
    if (at != std::string::npos) number.replace(at, 1, point);
  }
  return number + " GB";
}

std::pair<std::string, std::string> RecordingOutputController::startedText(
    const std::string& fileName, bool withoutOverlays, const std::string& location) {
  const std::string overlays = withoutOverlays ? " without overlays" : "";
  return {"Recording" + overlays + " to " + fileName,
          "Program recording started" + overlays + ": " + fileName + " " + location};
}

// ---- the controller

RecordingOutputController::RecordingOutputController(
    std::shared_ptr<LiveOutputRegistry> liveOutputs,
    std::shared_ptr<CutMarkSidecarWriter> cutMarkWriter)
    : liveOutputs_(std::move(liveOutputs)), cutMarkWriter_(std::move(cutMarkWriter)) {}

RecordingOutputController::~RecordingOutputController() {
  statusTimer_.cancel();
  // A recording still running when its show goes is finished on its own queue.
  if (recorder_ && !finishing_) recorder_->stop({});
  if (liveOutputToken_ && liveOutputs_) liveOutputs_->unregister(*liveOutputToken_);
}

void RecordingOutputController::toggle(const RecordingOutputSettings& settings,
                                       const std::optional<std::filesystem::path>& showFolder,
                                       const std::string& showName, const VideoSettings& video,
                                       std::int64_t audioSampleRate,
                                       const std::shared_ptr<ProgramOutputTap>& videoTap,
                                       const std::shared_ptr<ProgramAudioTap>& audioTap) {
  if (isRunning()) {
    stop();
    return;
  }
  start(settings, showFolder, showName, video, audioSampleRate, videoTap, audioTap);
}

void RecordingOutputController::start(const RecordingOutputSettings& settings,
                                      const std::optional<std::filesystem::path>& showFolder,
                                      const std::string& showName, const VideoSettings& video,
                                      std::int64_t audioSampleRate,
                                      const std::shared_ptr<ProgramOutputTap>& videoTap,
                                      const std::shared_ptr<ProgramAudioTap>& audioTap) {
  if (isStarting() || isFinishing() || isRunning()) return;
  publish(isStarting_, true);
  startingWithoutOverlays_ = settings.leavesOutOverlays.value_or(false);
  publish(statusText_, std::string("Starting…"));
  roc::startQueue().async([weak = weak_from_this(), settings, showFolder, showName, video,
                           audioSampleRate, videoTap, audioTap] {
    std::shared_ptr<ProgramRecorder> recorder;
    std::optional<std::string> error;
    try {
      recorder =
          std::make_shared<ProgramRecorder>(settings, showFolder, showName, video, audioSampleRate,
                                            videoTap, audioTap, std::chrono::system_clock::now());
      recorder->start();
    } catch (const Error& failure) {
      recorder.reset();
      error = failure.description();
    } catch (const std::exception& failure) {
      recorder.reset();
      error = failure.what();
    }
    MainQueue::shared().async([weak, recorder = std::move(recorder), error]() mutable {
      if (auto controller = weak.lock()) {
        controller->startArrived(std::move(recorder), error);
      } else if (recorder) {
        recorder->stop({});  // its movie is still finished
      }
    });
  });
}

void RecordingOutputController::startArrived(std::shared_ptr<ProgramRecorder> recorder,
                                             std::optional<std::string> error) {
  publish(isStarting_, false);
  if (hasCancelledStart_) {
    hasCancelledStart_ = false;
    if (recorder) recorder->stop({});
    publish(statusText_, std::string("Not recording"));
    return;
  }
  if (error) {
    publish(statusText_, *error);
    VorlanticLog::outputs().error("Recording could not start: {}", *error);
    roc::journal(JournalLevel::notice, "Program recording could not start");
    return;
  }
  finishStarting(std::move(recorder));
}

void RecordingOutputController::finishStarting(std::shared_ptr<ProgramRecorder> recorder) {
  const ProgramRecorderStatistics snapshot = recorder->statistics();
  if (!snapshot.state.isRecording()) {
    const std::string* failure = snapshot.state.failureText();
    publish(statusText_, failure ? *failure : std::string("The recording could not be started."));
    roc::journal(JournalLevel::notice, "Program recording could not start");
    return;
  }
  recorder_ = std::move(recorder);
  publish(isRunning_, true);
  publish(statistics_, snapshot);
  const std::string fileName = recorder_->url().filename().string();
  liveCutMarks_.publish(LiveCutMarkStore::Live{recorder_->url(), RecordingCutMarks(fileName)});
  lastLossAt_.reset();
  lastLossTotals_ = {0, 0};
  const auto [status, journalText] = startedText(
      fileName, startingWithoutOverlays_, RecordingLocation::text(recorder_->url().parent_path()));
  publish(statusText_, status);
  roc::journal(JournalLevel::notice, journalText);
  if (liveOutputs_) {
    std::weak_ptr<RecordingOutputController> weak = weak_from_this();
    liveOutputToken_ = liveOutputs_->register_(
        LiveOutputRegistry::Kind::recording,
        snapshot.fileName ? "Recording " + *snapshot.fileName : std::string("Recording"),
        [weak](std::function<void()> finished) {
          auto controller = weak.lock();
          if (!controller) {
            if (finished) finished();
            return;
          }
          if (!controller->finishing_) controller->stop();
          if (!controller->finishing_) {
            if (finished) finished();
            return;
          }
          controller->finishedWaiters_.push_back(std::move(finished));
        });
  }
  statusTimer_ = MainQueue::shared().every(statusInterval, std::chrono::milliseconds(50),
                                           [weak = weak_from_this()] {
                                             if (auto controller = weak.lock())
                                               controller->refreshStatus();
                                           });
}

void RecordingOutputController::refreshStatus() {
  if (!recorder_) return;
  ProgramRecorderStatistics snapshot = recorder_->statistics();
  const ProgramRecorderStatistics published = statistics_.get();
  if (std::trunc(snapshot.elapsed) == std::trunc(published.elapsed))
    snapshot.elapsed = published.elapsed;
  const std::pair<std::uint64_t, std::uint64_t> totals{
      snapshot.droppedFrameCount + snapshot.evictedFrameCount, snapshot.refusedAudioBlockCount};
  if (totals > lastLossTotals_) {
    lastLossAt_ = hostClockNanoseconds();
    lastLossTotals_ = totals;
  }
  publish(statistics_, snapshot);
  if (const std::string* failure = snapshot.state.failureText()) {
    const std::string text = *failure;
    VorlanticLog::outputs().error("Recording failed: {}", text);
    statusTimer_.cancel();
    if (liveOutputToken_ && liveOutputs_) liveOutputs_->unregister(*liveOutputToken_);
    liveOutputToken_.reset();
    // It has left its taps; its writer finishes what was written in the background, and
    // closing the show or quitting waits for that.
    if (liveOutputs_) {
      const ProgramRecorder::FinishWait finish = recorder_->backgroundFinish();
      const Uuid finishing = liveOutputs_->addBackgroundFinish(finish);
      finish([registry = std::weak_ptr(liveOutputs_), finishing] {
        MainQueue::shared().async([registry, finishing] {
          if (auto live = registry.lock()) live->removeBackgroundFinish(finishing);
        });
      });
    }
    recorder_.reset();
    publish(isRunning_, false);
    liveCutMarks_.publish(std::nullopt);
    publish(statusText_, text);
    roc::journal(JournalLevel::notice, "Program recording stopped: failed");
  }
}

RecordingOutputHealth RecordingOutputController::health() const {
  if (isStarting()) return RecordingOutputHealth::Idle{};
  if (isFinishing()) return RecordingOutputHealth::Finishing{};
  const std::string status = statusText();
  if (!isRunning()) {
    if (status == "Not recording") return RecordingOutputHealth::Idle{};
    return RecordingOutputHealth::Failed{status};
  }
  const ProgramRecorderStatistics snapshot = statistics();
  if (const std::string* failure = snapshot.state.failureText())
    return RecordingOutputHealth::Failed{*failure};
  if (snapshot.usesFallbackFolder)
    return RecordingOutputHealth::Warning{
        "The Show's recording folder is not available; writing to " +
        RecordingOutputSettings::fallbackFolderURL().string()};
  const auto quiet =
      static_cast<std::uint64_t>(std::chrono::nanoseconds(lossWarningDuration).count());
  if (lastLossAt_ && hostClockNanoseconds() - *lastLossAt_ < quiet) {
    const std::uint64_t frames = snapshot.droppedFrameCount + snapshot.evictedFrameCount;
    if (frames > 0)
      return RecordingOutputHealth::Warning{
          fmt::format("The disk cannot keep up: {} frames dropped", frames)};
    if (snapshot.refusedAudioBlockCount > 0)
      return RecordingOutputHealth::Warning{fmt::format(
          "The disk cannot keep up: {} audio blocks dropped", snapshot.refusedAudioBlockCount)};
  }
  return RecordingOutputHealth::Recording{};
}

void RecordingOutputController::stop(StopCompletion completion) {
  if (isStarting()) {
    hasCancelledStart_ = true;
    if (completion) completion(std::nullopt);
    return;
  }
  if (!isRunning() || !recorder_) {
    if (completion) completion(std::nullopt);
    return;
  }
  publish(isFinishing_, true);
  statusTimer_.cancel();
  publish(isRunning_, false);
  liveCutMarks_.publish(std::nullopt);
  const std::string fileName = recorder_->url().filename().string();
  publish(statusText_, "Finishing " + fileName + "…");
  if (liveOutputToken_ && liveOutputs_)
    liveOutputs_->update(*liveOutputToken_, "Finishing " + fileName);
  finishing_ = true;
  const Uuid token = liveOutputToken_.value_or(Uuid());
  std::shared_ptr<ProgramRecorder> recorder = recorder_;
  recorder->stop([weak = weak_from_this(), token, recorder, completion = std::move(completion),
                  registry = liveOutputs_,
                  writer = cutMarkWriter_](std::optional<std::filesystem::path> url) mutable {
    MainQueue::shared().async([weak, token, recorder = std::move(recorder), url,
                               completion = std::move(completion), registry = std::move(registry),
                               writer = std::move(writer)]() mutable {
      if (!url && writer) writer->removeIfRecordingIsMissing(recorder->url());
      if (registry && !token.isNil()) registry->unregister(token);
      recorder.reset();
      if (auto controller = weak.lock()) controller->stopFinished(url, token);
      if (completion) completion(url);
    });
  });
}

void RecordingOutputController::stopFinished(std::optional<std::filesystem::path>, Uuid token) {
  if (liveOutputToken_ && *liveOutputToken_ == token) liveOutputToken_.reset();
  const std::string fileName = recorder_ ? recorder_->url().filename().string() : std::string();
  std::optional<std::string> failure;
  if (recorder_)
    if (const std::string* text = recorder_->statistics().state.failureText()) failure = *text;
  recorder_.reset();
  publish(isFinishing_, false);
  publish(statistics_, ProgramRecorderStatistics{});
  publish(statusText_, failure ? *failure : std::string("Not recording"));
  finishing_ = false;
  roc::journal(JournalLevel::notice, failure ? std::string("Program recording stopped: failed")
                                             : "Program recording stopped: " + fileName);
  runFinishedWaiters();
}

void RecordingOutputController::runFinishedWaiters() {
  std::vector<std::function<void()>> waiters = std::move(finishedWaiters_);
  finishedWaiters_.clear();
  for (auto& waiter : waiters)
    if (waiter) waiter();
}

// ---- cut marks

RecordingOutputController::CutMarkOutcome RecordingOutputController::addCutMark() {
  const std::optional<LiveCutMarkStore::Live> live = liveCutMarks_.live.get();
  if (!isRunning() || !recorder_ || !live) {
    roc::journal(JournalLevel::info, "Cut mark not taken: Program is not recording");
    return NotRecording{};
  }
  const double seconds = recorder_->statistics().elapsed;
  LiveCutMarkStore::Live next = *live;
  const RecordingCutMarks::Addition addition = next.marks.add(seconds);
  if (const auto* already = std::get_if<RecordingCutMarks::AlreadyMarked>(&addition))
    return AlreadyMarked{already->number};
  const auto& added = std::get<RecordingCutMarks::Added>(addition);
  liveCutMarks_.publish(next);
  cutMarkWriter_->write(next.marks, next.recordingURL);
  roc::journal(JournalLevel::notice,
               fmt::format("Cut mark {} at {} in {}", added.number, CutMarkTime::format(seconds),
                           next.recordingURL.filename().string()));
  return Added{added.number, seconds};
}

bool RecordingOutputController::moveLiveCutMark(const Uuid& mark, double toSeconds) {
  const std::optional<LiveCutMarkStore::Live> live = liveCutMarks_.live.get();
  if (!isRunning() || !recorder_ || !live) return false;
  LiveCutMarkStore::Live next = *live;
  const auto moved = next.marks.move(mark, toSeconds, recorder_->statistics().elapsed);
  if (!moved) return false;
  liveCutMarks_.publish(next);
  cutMarkWriter_->write(next.marks, next.recordingURL);
  roc::journal(JournalLevel::notice,
               CutMarkJournalEntry::moved(moved->first, moved->second,
                                          next.recordingURL.filename().string()));
  return true;
}

bool RecordingOutputController::removeLiveCutMark(const Uuid& mark) {
  const std::optional<LiveCutMarkStore::Live> live = liveCutMarks_.live.get();
  if (!isRunning() || !recorder_ || !live) return false;
  LiveCutMarkStore::Live next = *live;
  const auto removed = next.marks.remove(mark);
  if (!removed) return false;
  liveCutMarks_.publish(next);
  cutMarkWriter_->write(next.marks, next.recordingURL);
  roc::journal(JournalLevel::notice,
               CutMarkJournalEntry::removed(*removed, next.recordingURL.filename().string()));
  return true;
}

}  // namespace vorlantic
