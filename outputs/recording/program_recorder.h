#pragma once

// One Program recording: the Program picture from a program video tap and the Master mix
// from the program audio tap, written into one movie by a MovieFileWriter on the
// recorder's own queue, which takes what the taps queued every 5 ms.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/outputs/recording_settings.h"
#include "model/show/video_settings.h"
#include "platform/file_system.h"
#include "platform/task_queue.h"
#include "platform/uuid.h"

namespace vorlantic {

class MovieFileWriter;
class ProgramAudioQueue;
class ProgramAudioTap;
class ProgramFrameScaler;
class ProgramOutputTap;
class ProgramVideoQueue;
class RealTimeJournal;
struct RealTimeJournalEvent;
class SerialQueue;
struct ProgramVideoFrame;

struct ProgramRecorderState {
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Recording {
    bool operator==(const Recording&) const = default;
  };
  struct Failed {
    std::string text;
    bool operator==(const Failed&) const = default;
  };
  std::variant<Idle, Recording, Failed> value;

  static ProgramRecorderState idle() { return {Idle{}}; }
  static ProgramRecorderState recording() { return {Recording{}}; }
  static ProgramRecorderState failed(std::string text) { return {Failed{std::move(text)}}; }
  bool isIdle() const { return std::holds_alternative<Idle>(value); }
  bool isRecording() const { return std::holds_alternative<Recording>(value); }
  // Null unless failed.
  const std::string* failureText() const {
    const auto* failed = std::get_if<Failed>(&value);
    return failed ? &failed->text : nullptr;
  }

  bool operator==(const ProgramRecorderState&) const = default;
};

struct ProgramRecorderStatistics {
  ProgramRecorderState state;
  double elapsed = 0;  // seconds of movie written
  std::int64_t byteCount = 0;
  std::uint64_t droppedFrameCount = 0;
  std::optional<std::string> fileName;
  bool usesFallbackFolder = false;
  std::uint64_t evictedFrameCount = 0;
  std::uint64_t refusedAudioBlockCount = 0;

  bool operator==(const ProgramRecorderStatistics&) const = default;
};

class ProgramRecorder : public std::enable_shared_from_this<ProgramRecorder> {
 public:
  static constexpr std::int64_t videoQueueDepth = 3;
  static constexpr int audioQueueBlocks = 64;
  static constexpr std::int64_t maximumFilledGapSeconds = 10;
  static constexpr std::chrono::seconds lossRunQuiet{10};

  // Why pictures were lost, in the order of a loss summary's parts.
  enum class PictureLoss { writerBehind, displaced, earlierThanWritten };

  // Off the main thread. Creates the folder, claims the movie's name and attaches to
  // both taps. Throws the file system's error or the movie writer's.
  ProgramRecorder(const RecordingOutputSettings& settings,
                  const std::optional<std::filesystem::path>& showFolder,
                  const std::string& showName, const VideoSettings& video,
                  std::int64_t audioSampleRate, std::shared_ptr<ProgramOutputTap> videoTap,
                  std::shared_ptr<ProgramAudioTap> audioTap,
                  std::chrono::system_clock::time_point startedAt,
                  const FileSystem& fileManager = FileSystem::standard());
  ~ProgramRecorder();
  ProgramRecorder(const ProgramRecorder&) = delete;
  ProgramRecorder& operator=(const ProgramRecorder&) = delete;

  // Any thread but the recorder's queue; returns once the writer has started or failed.
  // The recorder must be held by a shared_ptr.
  void start();
  // Any thread; the completion gets the finished movie, or none, once.
  void stop(std::function<void(std::optional<std::filesystem::path>)> completion);
  // Any thread.
  ProgramRecorderStatistics statistics() const;
  const std::filesystem::path& url() const { return url_; }

  // After a failure the writer finishes what was written in the background. The action
  // calls its argument back once, from any thread, when that finish is done (at once
  // when none runs); it keeps only the finish alive, not the recorder.
  using FinishWait = std::function<void(std::function<void()> done)>;
  FinishWait backgroundFinish() const;

  // One drain event, on the recorder's queue (the benchmark runs it there by hand).
  void drain();
  SerialQueue& queue() { return *queue_; }

  static std::string_view text(PictureLoss loss);
  static std::string journalText(const RealTimeJournalEvent& event);

 private:
  bool write(ProgramVideoFrame& frame);
  bool drainAudio();
  void sampleFileSize();
  void fail(const std::string& text, const Error* underlying);
  void leaveTaps();
  void cancelTimer();
  void lose(PictureLoss reason, std::uint64_t count);
  void endLossRun(bool stopping);

  std::filesystem::path url_;
  std::shared_ptr<ProgramOutputTap> videoTap_;
  std::shared_ptr<ProgramAudioTap> audioTap_;
  Uuid videoRegistration_;
  Uuid audioRegistration_;
  std::shared_ptr<ProgramVideoQueue> videoQueue_;
  std::shared_ptr<ProgramAudioQueue> audioQueue_;
  std::int64_t recordingWidth_ = 0;
  std::int64_t recordingHeight_ = 0;
  std::unique_ptr<ProgramFrameScaler> scaler_;
  std::unique_ptr<MovieFileWriter> writer_;
  std::vector<float> audioScratchLeft_;
  std::vector<float> audioScratchRight_;

  mutable std::mutex lock_;
  ProgramRecorderStatistics counters_;
  bool attached_ = false;  // under lock_
  // Set by stop(): what still waits in the queues is not written.
  std::atomic<bool> stopping_{false};

  // The recorder's queue only.
  RepeatingTimer timer_;
  std::optional<std::uint64_t> lastSizeSample_;  // host clock
  std::uint64_t reportedEvictedFrameCount_ = 0;
  struct LossRun {
    std::uint64_t lastLossAt = 0;
    std::array<std::uint64_t, 3> counts{};  // by PictureLoss
  };
  std::optional<LossRun> lossRun_;
  std::unique_ptr<RealTimeJournal> journal_;  // on the recorder's queue
  struct BackgroundFinish;
  std::shared_ptr<BackgroundFinish> backgroundFinish_;

  std::unique_ptr<SerialQueue> queue_;  // last: goes first, with its timer
};

}  // namespace vorlantic
