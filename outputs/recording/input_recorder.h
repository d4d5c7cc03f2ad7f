#pragma once

// One input of one input recording: a 5 ms timer on the recorder's own queue drains the
// input's picture queue into movies and its sound queue into the same movie or, for an
// input without picture, a WAV file. Pictures are kept in step with the media clock: a
// picture format change or a re-timing starts the next movie ("Name 2.mov"). Picture
// losses are reported in runs in the show journal; every opened file is finished on stop.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/journal/journal_line.h"
#include "model/outputs/recording_settings.h"
#include "outputs/recording/movie_file_writer.h"
#include "platform/error.h"
#include "platform/task_queue.h"
#include "platform/uuid.h"

namespace vorlantic {

class InputRecordingVideoQueue;
class NDIPixelBufferFactory;
class ProgramAudioQueue;
class SerialQueue;
class WAVFileWriter;
struct InputRecordingVideoItem;

struct InputRecorderState {
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Recording {
    bool operator==(const Recording&) const = default;
  };
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  std::variant<Idle, Recording, Failed> value;

  static InputRecorderState idle() { return {Idle{}}; }
  static InputRecorderState recording() { return {Recording{}}; }
  static InputRecorderState failed(std::string message) { return {Failed{std::move(message)}}; }
  bool isRecording() const { return std::holds_alternative<Recording>(value); }
  const std::string* failureMessage() const {
    const auto* failed = std::get_if<Failed>(&value);
    return failed ? &failed->message : nullptr;
  }
  bool operator==(const InputRecorderState&) const = default;
};

struct InputRecorderStatistics {
  InputRecorderState state;
  std::vector<std::string> fileNames;  // in the order they were opened
  std::int64_t byteCount = 0;
  std::uint64_t droppedFrameCount = 0;
  std::uint64_t evictedFrameCount = 0;
  std::uint64_t refusedAudioBlockCount = 0;
  bool hasReceivedPicture = false;

  bool operator==(const InputRecorderStatistics&) const = default;
};

class InputRecorder : public std::enable_shared_from_this<InputRecorder> {
 public:
  struct Configuration {
    Uuid inputID;
    std::string inputName;
    std::filesystem::path folder;
    bool recordsPicture = false;
    bool recordsSound = false;
    RecordingVideoCodec codec = RecordingVideoCodec::h264;
    std::int64_t videoBitrateKilobitsPerSecond = 0;
    double keyframeIntervalSeconds = 2;
    double expectedFrameRate = 30;
    std::int64_t sampleRate = 48000;
    std::int64_t startNanoseconds = 0;

    bool operator==(const Configuration&) const = default;
  };

  // In the order of a loss summary's parts.
  enum class PictureLoss { writerBehind, displaced, earlierThanWritten, aheadOfClock, unconverted };

  using Clock = std::function<std::optional<std::int64_t>()>;
  using Journal = std::function<void(JournalLevel, std::string)>;

  static constexpr std::int64_t maximumFilledGapSeconds = 3600;
  static constexpr const char* queueLabelPrefix = "fi.quolbaxen.Vorlantic.input-recorder.";

  // The default clock is the media host clock (none when it cannot be read); the default
  // journal the show journal.
  InputRecorder(Configuration configuration, std::shared_ptr<InputRecordingVideoQueue> videoQueue,
                std::shared_ptr<ProgramAudioQueue> audioQueue, Clock clock = {},
                Journal journal = {});
  ~InputRecorder();
  InputRecorder(const InputRecorder&) = delete;
  InputRecorder& operator=(const InputRecorder&) = delete;

  // Runs on the recorder's queue while the caller waits; the error, or none. The recorder
  // must be held by a shared_ptr.
  std::shared_ptr<const Error> start();
  // On the recorder's queue; the completion, there too, gets the files that hold
  // something, in opening order.
  void stop(std::function<void(std::vector<std::filesystem::path>)> completion);
  // Any thread.
  InputRecorderStatistics statistics() const;

  const Configuration& configuration() const { return configuration_; }
  static std::string_view text(PictureLoss loss);
  // The file name's base: trimmed, "/", ":" and control characters replaced, "Input"
  // when nothing is left.
  static std::string baseName(std::string_view inputName);

  // One timer firing (the benchmark runs it by hand, on the queue).
  void drain();
  SerialQueue& queue() { return *queue_; }

 private:
  struct Format {
    int width = 0;
    int height = 0;
    std::uint32_t pixelFormat = 0;
    bool operator==(const Format&) const = default;
  };
  struct Outcome {
    std::filesystem::path url;
    MovieFileWriter::FinishOutcome outcome;
  };

  bool write(InputRecordingVideoItem& item);
  MovieFileWriter* chooseWriter(const Format& format, std::int64_t time, bool newFile);
  bool drainSound();
  void sampleFileSize();
  void countEvictions();
  void lose(PictureLoss reason, std::uint64_t count);
  void endLossRun(bool stopping);
  void reportFirstSoundLoss();
  void fail(const std::string& message);
  void addFile(const std::filesystem::path& url);
  void retire();
  void finishStop(std::vector<Outcome> outcomes,
                  std::function<void(std::vector<std::filesystem::path>)> completion);
  std::optional<std::int64_t> now() const;

  const Configuration configuration_;
  std::shared_ptr<InputRecordingVideoQueue> videoQueue_;
  std::shared_ptr<ProgramAudioQueue> audioQueue_;
  Clock clock_;
  Journal journal_;

  mutable std::mutex lock_;
  InputRecorderStatistics counters_;

  // The recorder's queue only.
  RepeatingTimer timer_;
  std::unique_ptr<MovieFileWriter> movieWriter_;
  std::optional<Format> movieFormat_;
  std::unique_ptr<WAVFileWriter> wavWriter_;
  std::vector<std::filesystem::path> urls_;
  std::int64_t retiring_ = 0;
  std::vector<Outcome> retiredOutcomes_;
  std::function<void()> afterRetiring_;
  std::unique_ptr<NDIPixelBufferFactory> ndiFactory_;
  std::vector<float> audioScratchLeft_;
  std::vector<float> audioScratchRight_;
  std::optional<std::uint64_t> lastSizeSample_;  // host clock
  bool reportedSoundLoss_ = false;
  std::int64_t pictureOffsetNanoseconds_ = 0;
  std::optional<std::int64_t> outOfStepSinceNanoseconds_;
  struct LossRun {
    std::uint64_t lastLossAt = 0;  // host clock
    std::array<std::uint64_t, 5> counts{};
  };
  std::optional<LossRun> pictureLossRun_;
  std::uint64_t reportedEvictedFrameCount_ = 0;

  std::unique_ptr<SerialQueue> queue_;  // last: goes first, with its timer
};

}  // namespace vorlantic
