#pragma once

// Input recording (ISO recording) as the operator sees it, one per open show, on the main
// queue: every armed input of a recorded kind is written into files of its own, all in a
// new folder made for that one recording, by one InputRecorder per input fed from the
// input recording taps. Publishes whether it is starting, running or finishing, a status
// line, one row per input, the elapsed time and the folder, and registers the running
// recording as a live output.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/show/show.h"
#include "outputs/program/show_output_protocols.h"
#include "outputs/recording/input_recorder.h"
#include "outputs/recording/recording_output_controller.h"
#include "platform/observation.h"
#include "platform/task_queue.h"
#include "platform/uuid.h"

namespace vorlantic {

class InputRecordingAudioTaps;
class InputRecordingVideoQueue;
class InputRecordingVideoTaps;
class LiveOutputRegistry;
class ProgramAudioQueue;

// Whether input recording runs, for the input cards' recording marks.
class InputRecordingActivity {
 public:
  bool isRecording() const { return isRecording_.get(); }
  const Observable<bool>& isRecordingValue() const { return isRecording_; }
  void setRecording(bool value) {
    if (isRecording_.get() != value) isRecording_.set(value);
  }

 private:
  Observable<bool> isRecording_{false};
};

struct InputRecordingRow {
  Uuid id;
  std::string name;
  InputRecorderStatistics statistics;

  bool operator==(const InputRecordingRow&) const = default;
};

class InputRecordingController;

class InputRecordingController final
    : public ShowInputRecordingOutput,
      public std::enable_shared_from_this<InputRecordingController> {
 public:
  using Clock = std::function<std::int64_t()>;
  using Request = ShowInputRecordingOutput::Request;
  // The recorders of a recording: made here, then started; a test may make its own.
  using RecorderFactory = std::function<std::shared_ptr<InputRecorder>(
      const InputRecorder::Configuration&, std::shared_ptr<InputRecordingVideoQueue>,
      std::shared_ptr<ProgramAudioQueue>)>;

  static constexpr const char* idleText = "Not recording inputs";
  static constexpr std::chrono::seconds lossColouring{10};

  // The clock gives the media host time in nanoseconds (0 when it cannot be read).
  explicit InputRecordingController(std::shared_ptr<LiveOutputRegistry> liveOutputs,
                                    Clock clock = {}, RecorderFactory makeRecorder = {});
  ~InputRecordingController() override;

  bool isRunning() const override { return isRunning_.get(); }
  bool isStarting() const override { return isStarting_.get(); }
  bool isFinishing() const { return isFinishing_.get(); }
  std::string statusText() const { return statusText_.get(); }
  std::vector<InputRecordingRow> rows() const { return rows_.get(); }
  double elapsed() const { return elapsed_.get(); }
  std::optional<std::filesystem::path> folderURL() const { return folderURL_.get(); }

  const Observable<bool>& isRunningValue() const { return isRunning_; }
  const Observable<bool>& isStartingValue() const { return isStarting_; }
  const Observable<bool>& isFinishingValue() const { return isFinishing_; }
  const Observable<std::string>& statusTextValue() const { return statusText_; }
  const Observable<std::vector<InputRecordingRow>>& rowsValue() const { return rows_; }
  const Observable<double>& elapsedValue() const { return elapsed_; }
  const std::shared_ptr<InputRecordingActivity>& activity() const { return activity_; }
  const std::shared_ptr<LiveOutputRegistry>& liveOutputs() const { return liveOutputs_; }

  void toggle(const Request& request) override;
  void stop() override;
  // Calls `finished` on the main queue once nothing is recording or finishing any more.
  void whenFinished(std::function<void()> finished);

  RecordingOutputHealth health() const;
  bool isLosingNow() const;
  const std::map<Uuid, std::chrono::system_clock::time_point>& lastLossAt() const {
    return lastLossAt_;
  }

  static RecordingOutputHealth health(bool isRunning, bool isFinishing,
                                      const std::string& statusText,
                                      const std::vector<InputRecordingRow>& rows, bool isLosingNow);
  static std::int64_t problemCount(
      const std::vector<InputRecordingRow>& rows,
      const std::map<Uuid, std::chrono::system_clock::time_point>& lastLossAt,
      std::chrono::system_clock::time_point now);
  static void removeFolderIfEmpty(const std::optional<std::filesystem::path>& folder);

  // What a recording takes of an input: none for a kind that is not recorded.
  struct Takes {
    bool picture = false;
    bool sound = false;
    bool operator==(const Takes&) const = default;
  };
  static std::optional<Takes> takes(const ShowInput& input);
  // "Show 2025-03-07 18-05-09": the show's name made safe, "Inputs" when blank.
  static std::string folderName(std::string_view showName,
                                std::chrono::system_clock::time_point date);

  // For tests: the status refresh the main queue's timer runs.
  void refreshStatus();

 private:
  struct Recording {
    ShowInput input;
    std::shared_ptr<InputRecorder> recorder;
    std::shared_ptr<InputRecordingVideoQueue> videoQueue;
    std::shared_ptr<ProgramAudioQueue> audioQueue;
  };

  void start(const Request& request);
  void startArrived(std::vector<std::string> failures);
  void startStatusUpdates();
  void stopFinished(std::optional<std::filesystem::path> folder, std::optional<Uuid> token);
  std::vector<InputRecordingRow> buildRows() const;
  template <class T>
  static void publish(Observable<T>& value, T next) {
    if (!(value.get() == next)) value.set(std::move(next));
  }
  void setRunning(bool running);

  std::shared_ptr<LiveOutputRegistry> liveOutputs_;
  Clock clock_;
  RecorderFactory makeRecorder_;
  std::shared_ptr<InputRecordingActivity> activity_ = std::make_shared<InputRecordingActivity>();

  Observable<bool> isRunning_{false};
  Observable<bool> isStarting_{false};
  Observable<bool> isFinishing_{false};
  Observable<std::string> statusText_{std::string(idleText)};
  Observable<std::vector<InputRecordingRow>> rows_;
  Observable<double> elapsed_{0.0};
  Observable<std::optional<std::filesystem::path>> folderURL_;

  std::optional<Uuid> liveOutputToken_;
  std::vector<Recording> recorders_;
  std::int64_t startedAt_ = 0;
  RepeatingTimer statusTimer_;
  std::map<Uuid, std::chrono::system_clock::time_point> lastLossAt_;
  std::map<Uuid, std::pair<std::uint64_t, std::uint64_t>> lastLossTotals_;
  bool hasStopTask_ = false;
  bool hasCancelledStart_ = false;
  std::vector<std::function<void()>> detachers_;
  std::vector<std::function<void()>> finishedWaiters_;
};

}  // namespace vorlantic
