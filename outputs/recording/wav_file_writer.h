#pragma once

// The sound of an input without picture, as a WAV file of 24-bit stereo PCM. Blocks are
// placed by their frame numbers: what is already covered is dropped and every gap is
// filled with silence. The lengths are rewritten at an interval while the file grows;
// past the RIFF limit the same file turns into RF64 in place, its ds64 chunk taking the
// place of the JUNK chunk the header reserves. One owner queue; no lock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "outputs/recording/movie_file_writer.h"
#include "platform/error.h"
#include "platform/host_clock.h"

namespace vorlantic {

class WAVFileWriterError : public Error {
 public:
  enum class Case { couldNotCreate, alreadyFinished };
  explicit WAVFileWriterError(Case errorCase);
  Case errorCase() const noexcept { return case_; }

 private:
  Case case_;
};

class WAVFileWriter {
 public:
  static constexpr std::size_t headerByteCount = 104;
  // The largest data size for which data bytes + 96 fits in 32 bits.
  static constexpr std::uint64_t largestRIFFDataLimit = 4'294'967'199;
  // The longest gap filled with silence, as the input recorder's movies fill theirs.
  static constexpr std::int64_t maximumFilledGapSeconds = 3600;
  // What the input recorder passes: 0xFFFFFF97.
  static constexpr std::uint64_t inputRecordingRIFFDataLimit = 4'294'967'191;

  // Creates (or empties) the file and writes the header. Throws WAVFileWriterError
  // (couldNotCreate) or the file system's SystemError.
  WAVFileWriter(std::filesystem::path url, std::int64_t sampleRate, double headerRefreshSeconds,
                std::uint64_t riffDataLimit);
  // Closes the file without removing it.
  ~WAVFileWriter();
  WAVFileWriter(const WAVFileWriter&) = delete;
  WAVFileWriter& operator=(const WAVFileWriter&) = delete;

  MovieFileWriter::AppendOutcome appendAudio(std::span<const float> left,
                                             std::span<const float> right, std::int64_t startFrame);
  MovieFileWriter::FinishOutcome finish();

  // The owner may begin the session itself before the first block: the frame nearest
  // to the time at the rate. Nothing when a session has begun.
  void beginSession(std::int64_t atNanoseconds);

  const std::filesystem::path& url() const { return url_; }
  std::int64_t sampleRate() const { return sampleRate_; }
  const MovieFileWriterStatistics& statistics() const { return statistics_; }
  std::optional<std::int64_t> sessionStartNanoseconds() const { return sessionStart_; }
  std::optional<std::int64_t> nextFrame() const { return nextFrame_; }
  std::uint64_t dataByteCount() const { return dataByteCount_; }
  bool isRF64() const { return isRF64_; }
  std::shared_ptr<const Error> failure() const { return failure_; }

  // A 24-bit sample as the file stores it: clipped to ±1, NaN and infinities as 0.
  static std::int32_t sampleValue(float sample) noexcept;

 private:
  std::vector<std::uint8_t> header() const;
  void writeSilence(std::int64_t frameCount);
  void writeSamples(std::span<const float> left, std::span<const float> right);
  void refreshHeaderIfDue();
  void writeLengths();
  void write(std::span<const std::uint8_t> bytes, std::uint64_t at);
  void append(std::span<const std::uint8_t> bytes);
  void closeFile() noexcept;

  std::filesystem::path url_;
  std::int64_t sampleRate_;
  MovieFileWriterStatistics statistics_;
  std::optional<std::int64_t> sessionStart_;
  std::uint64_t dataByteCount_ = 0;
  int fd_ = -1;
  std::uint64_t riffDataLimit_;
  double headerRefreshSeconds_;
  std::optional<std::int64_t> nextFrame_;
  std::vector<std::uint8_t> bytes_;
  std::optional<HostClock::time_point> lastHeaderRefresh_;
  bool isRF64_ = false;
  std::shared_ptr<const Error> failure_;
  bool isFinished_ = false;
};

}  // namespace vorlantic
