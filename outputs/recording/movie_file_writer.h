#pragma once

// One QuickTime movie written as it is recorded: a picture track encoded from BGRA
// pixel buffers (H.264, HEVC or one of the four ProRes 422 flavours) and a sound track
// of 24-bit stereo PCM made from the mix's float blocks. The file is fragmented, a
// fragment a second after a first second in quarters, and its header is written at once,
// so that a recording cut off by a crash opens and stays playable up to its last fragment. The
// sound is placed by its frame numbers against the picture: what lies before the next expected
// frame is dropped, short gaps are filled with silence and longer ones stay in the track as a jump
// in time.
//
// The owner uses one serial queue for every call; the encoding and muxing run on the
// writer's own queue behind a bounded queue (8 pictures, 1 s of sound), so an owner that
// appends faster than the disk or the encoder can take sees "not ready" and drops
// instead of waiting. Appending allocates nothing on the owner's thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "model/outputs/recording_settings.h"
#include "platform/error.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

// The pixel format of every picture the recorders append: 32-bit BGRA ('BGRA').
inline constexpr std::uint32_t movie32BGRAPixelFormat = 0x42475241;

struct MovieVideoTrackFormat {
  std::int64_t width = 0;
  std::int64_t height = 0;
  RecordingVideoCodec codec = RecordingVideoCodec::h264;
  std::int64_t bitrateKilobitsPerSecond = 0;
  double keyframeIntervalSeconds = 0;
  double expectedFrameRate = 0;
  std::uint32_t pixelFormat = movie32BGRAPixelFormat;
  std::optional<std::int64_t> sourceWidth;   // absent: width
  std::optional<std::int64_t> sourceHeight;  // absent: height

  bool operator==(const MovieVideoTrackFormat&) const = default;
};

struct MovieAudioTrackFormat {
  std::int64_t sampleRate = 0;

  bool operator==(const MovieAudioTrackFormat&) const = default;
};

struct MovieFileWriterStatistics {
  std::int64_t silenceFilledFrameCount = 0;
  std::int64_t discardedAudioFrameCount = 0;
  std::uint64_t unfilledAudioGapCount = 0;

  bool operator==(const MovieFileWriterStatistics&) const = default;
};

class MovieFileWriterError : public Error {
 public:
  enum class Case {
    noTracks,
    unsupportedAudioFormat,
    writerRejectedInputs,
    couldNotStart,
    stoppedUnexpectedly
  };

  explicit MovieFileWriterError(Case errorCase);
  Case errorCase() const noexcept { return case_; }

 private:
  Case case_;
};

// The file name stamp of recordings: "yyyy-MM-dd HH-mm-ss" in the local time zone (TZ).
struct RecordingFileNaming {
  static std::string stamp(std::chrono::system_clock::time_point date);
};

struct RecordingFileSize {
  // The file's size as stat gives it; 0 when it cannot be read.
  static std::int64_t currentByteCount(const std::filesystem::path& url);
};

class MovieFileWriter {
 public:
  enum class AppendOutcome { appended, dropped, beforeSession, failed };

  struct FinishOutcome {
    enum class Kind { failed, finished, empty };
    Kind kind = Kind::finished;
    std::shared_ptr<const Error> error;  // for failed
  };

  // Pictures and sound the writer's queue holds at most before it reports "not ready".
  static constexpr std::int64_t pictureQueueDepth = 8;

  // Throws MovieFileWriterError, or SystemError when the file cannot be created (which
  // then is not left behind). The file may exist already (a claimed, empty one).
  MovieFileWriter(std::filesystem::path url, std::optional<MovieVideoTrackFormat> video,
                  std::optional<MovieAudioTrackFormat> audio, std::int64_t maximumFilledGapSeconds);
  // A writer dropped unfinished stops its queue and keeps what it wrote so far.
  ~MovieFileWriter();
  MovieFileWriter(const MovieFileWriter&) = delete;
  MovieFileWriter& operator=(const MovieFileWriter&) = delete;

  // The asset writer's start: writes the movie's header. False when it refuses; then
  // failure() tells why.
  bool startWriting();
  bool isWriting() const;

  void beginSession(std::int64_t atNanoseconds);
  AppendOutcome appendVideo(const PixelBuffer& picture, std::int64_t presentationNanoseconds);
  AppendOutcome appendAudio(std::span<const float> left, std::span<const float> right,
                            std::int64_t startFrame);

  // The first error of encoding or muxing once writing has failed; none otherwise.
  std::shared_ptr<const Error> failure() const;

  // The completion runs once, on the writer's queue or the caller's thread.
  void finish(std::function<void(FinishOutcome)> completion);

  // For tests: each finish begins on the writer's queue only when `hold` calls the
  // action it is given; without a hold, at once.
  using FinishHold = std::function<void(std::function<void()> proceed)>;
  static void setFinishHoldForTesting(FinishHold hold);

  // Opens each encoder once per process in the background, so that the first recording
  // does not wait for the libraries to load.
  static void prepareEncodersOnce();

  const std::filesystem::path& url() const { return url_; }
  const MovieFileWriterStatistics& statistics() const { return statistics_; }
  std::optional<std::int64_t> sessionStartNanoseconds() const { return sessionStart_; }
  std::optional<std::int64_t> lastVideoNanoseconds() const { return lastVideoNanoseconds_; }
  bool hasVideoInput() const;
  bool hasAudioInput() const;
  bool isVideoReadyForMoreMediaData() const;
  bool isAudioReadyForMoreMediaData() const;

  struct Core;  // the part the writer's queue shares

 private:
  AppendOutcome queueAudio(std::span<const float> left, std::span<const float> right,
                           std::int64_t skip, std::int64_t firstFrame, std::int64_t count);
  AppendOutcome writeSilence(std::int64_t until);

  std::filesystem::path url_;
  std::int64_t maximumFilledGapSeconds_;
  std::int64_t sampleRate_ = 0;
  MovieFileWriterStatistics statistics_;
  std::optional<std::int64_t> sessionStart_;
  std::optional<std::int64_t> sessionStartFrame_;
  std::optional<std::int64_t> nextAudioFrame_;
  std::optional<std::int64_t> lastVideoNanoseconds_;
  std::optional<std::int64_t> lastVideoTick_;
  bool finishing_ = false;
  std::shared_ptr<Core> core_;
};

std::string_view toString(MovieFileWriter::AppendOutcome outcome);

}  // namespace vorlantic
