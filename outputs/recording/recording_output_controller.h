#pragma once

// The Program recording as the operator sees it, one per open show, on the main queue:
// starts and stops a ProgramRecorder, registers the running recording as a live output,
// publishes whether it is starting, running or finishing with a status line, the
// recorder's statistics and a health value, and takes cut marks into the recording's
// live store and sidecar.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/outputs/recording_settings.h"
#include "model/show/video_settings.h"
#include "outputs/program/show_output_protocols.h"
#include "outputs/recording/cut_mark_sidecar_writer.h"
#include "outputs/recording/program_recorder.h"
#include "platform/observation.h"
#include "platform/task_queue.h"
#include "platform/uuid.h"

namespace vorlantic {

class LiveOutputRegistry;
class ProgramAudioTap;
class ProgramOutputTap;

class RecordingOutputHealth {
 public:
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Recording {
    bool operator==(const Recording&) const = default;
  };
  struct Finishing {
    bool operator==(const Finishing&) const = default;
  };
  struct Warning {
    std::string text;
    bool operator==(const Warning&) const = default;
  };
  struct Failed {
    std::string text;
    bool operator==(const Failed&) const = default;
  };
  using Case = std::variant<Idle, Recording, Finishing, Warning, Failed>;

  RecordingOutputHealth() = default;
  template <class T>
  requires std::is_constructible_v<Case, T> RecordingOutputHealth(T value)
      : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)

  const Case& value() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  // The warning's or failure's text; empty otherwise.
  std::string text() const;

  bool operator==(const RecordingOutputHealth&) const = default;

 private:
  Case value_ = Idle{};
};

// The folder texts of recordings.
struct RecordingLocation {
  // The bytes this process may still write on the folder's volume (statvfs).
  static std::optional<std::int64_t> freeBytes(const std::filesystem::path& url);
  // "in /srv/Recording (412 GB free)"; without the free space when it cannot be read.
  static std::string text(const std::filesystem::path& folder);
};

// Make it with std::make_shared: its tasks hold it weakly.
class RecordingOutputController final
    : public ShowRecordingOutput,
      public std::enable_shared_from_this<RecordingOutputController> {
 public:
  struct Added {
    std::int64_t number = 0;
    double seconds = 0;
    bool operator==(const Added&) const = default;
  };
  struct AlreadyMarked {
    std::int64_t number = 0;
    bool operator==(const AlreadyMarked&) const = default;
  };
  struct NotRecording {
    bool operator==(const NotRecording&) const = default;
  };
  using CutMarkOutcome = std::variant<Added, AlreadyMarked, NotRecording>;
  using StopCompletion = ShowRecordingOutput::StopCompletion;

  static constexpr std::chrono::milliseconds statusInterval{500};
  static constexpr std::chrono::seconds lossWarningDuration{10};

  RecordingOutputController(std::shared_ptr<LiveOutputRegistry> liveOutputs,
                            std::shared_ptr<CutMarkSidecarWriter> cutMarkWriter);
  ~RecordingOutputController() override;
  RecordingOutputController(const RecordingOutputController&) = delete;
  RecordingOutputController& operator=(const RecordingOutputController&) = delete;

  bool isRunning() const override { return isRunning_.get(); }
  bool isStarting() const override { return isStarting_.get(); }
  bool isFinishing() const { return isFinishing_.get(); }
  const std::shared_ptr<LiveOutputRegistry>& liveOutputs() const { return liveOutputs_; }
  std::string statusText() const { return statusText_.get(); }
  ProgramRecorderStatistics statistics() const { return statistics_.get(); }

  // The caller passes the clean Program tap when the settings leave the overlays out.
  void toggle(const RecordingOutputSettings& settings,
              const std::optional<std::filesystem::path>& showFolder, const std::string& showName,
              const VideoSettings& video, std::int64_t audioSampleRate,
              const std::shared_ptr<ProgramOutputTap>& videoTap,
              const std::shared_ptr<ProgramAudioTap>& audioTap) override;
  void start(const RecordingOutputSettings& settings,
             const std::optional<std::filesystem::path>& showFolder, const std::string& showName,
             const VideoSettings& video, std::int64_t audioSampleRate,
             const std::shared_ptr<ProgramOutputTap>& videoTap,
             const std::shared_ptr<ProgramAudioTap>& audioTap);
  // The completion runs once, on the main queue: the finished movie, or none.
  void stop(StopCompletion completion = {}) override;

  CutMarkOutcome addCutMark();
  bool moveLiveCutMark(const Uuid& mark, double toSeconds);
  bool removeLiveCutMark(const Uuid& mark);

  RecordingOutputHealth health() const;

  // "0 MB", "999 MB", "1000 MB", "2.5 GB" (the decimal point of the C library's locale).
  static std::string fileSize(std::int64_t bytes);
  // The status text and the journal text of a recording that started.
  static std::pair<std::string, std::string> startedText(const std::string& fileName,
                                                         bool withoutOverlays,
                                                         const std::string& location);

  LiveCutMarkStore& liveCutMarks() { return liveCutMarks_; }
  CutMarkSidecarWriter& cutMarkWriter() { return *cutMarkWriter_; }

  // Observed on the main queue's behalf.
  const Observable<bool>& isRunningValue() const { return isRunning_; }
  const Observable<bool>& isStartingValue() const { return isStarting_; }
  const Observable<bool>& isFinishingValue() const { return isFinishing_; }
  const Observable<std::string>& statusTextValue() const { return statusText_; }
  const Observable<ProgramRecorderStatistics>& statisticsValue() const { return statistics_; }

  // For tests: the status refresh runs on the main queue's timer.
  void refreshStatus();

 private:
  using StartResult = std::pair<std::shared_ptr<ProgramRecorder>, std::string>;
  void startArrived(std::shared_ptr<ProgramRecorder> recorder, std::optional<std::string> error);
  void finishStarting(std::shared_ptr<ProgramRecorder> recorder);
  void stopFinished(std::optional<std::filesystem::path> url, Uuid token);
  void runFinishedWaiters();
  template <class T>
  static void publish(Observable<T>& value, T next) {
    if (!(value.get() == next)) value.set(std::move(next));
  }

  std::shared_ptr<LiveOutputRegistry> liveOutputs_;
  std::shared_ptr<CutMarkSidecarWriter> cutMarkWriter_;
  Observable<bool> isRunning_{false};
  Observable<bool> isFinishing_{false};
  Observable<bool> isStarting_{false};
  Observable<std::string> statusText_{std::string("Not recording")};
  Observable<ProgramRecorderStatistics> statistics_;
  bool hasCancelledStart_ = false;
  bool startingWithoutOverlays_ = false;
  std::optional<Uuid> liveOutputToken_;
  std::shared_ptr<ProgramRecorder> recorder_;
  RepeatingTimer statusTimer_;
  std::optional<std::uint64_t> lastLossAt_;  // host clock
  std::pair<std::uint64_t, std::uint64_t> lastLossTotals_{0, 0};
  bool finishing_ = false;
  std::vector<std::function<void()>> finishedWaiters_;
  LiveCutMarkStore liveCutMarks_;
};

}  // namespace vorlantic
