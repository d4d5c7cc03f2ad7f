#include "outputs/recording/wav_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "audio/program_audio_queue.h"

namespace vorlantic {

namespace wav_file_writer {

constexpr const char* role = "WAVFileWriter";

void putLE32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void putLE16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
void putLE64(std::uint8_t* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void putTag(std::uint8_t* at, const char* tag) { std::memcpy(at, tag, 4); }

}  // namespace wav_file_writer

using namespace wav_file_writer;

WAVFileWriterError::WAVFileWriterError(Case errorCase)
    : Error(errorCase == Case::couldNotCreate ? "The audio recording file could not be created."
                                              : "The audio recording was already finished."),
      case_(errorCase) {}

WAVFileWriter::WAVFileWriter(std::filesystem::path url, std::int64_t sampleRate,
                             double headerRefreshSeconds, std::uint64_t riffDataLimit)
    : url_(std::move(url)),
      sampleRate_(sampleRate),
      riffDataLimit_(std::min(riffDataLimit, largestRIFFDataLimit)),
      headerRefreshSeconds_(headerRefreshSeconds) {
  if (sampleRate_ < 1 || sampleRate_ * 6 > 0xFFFFFFFFll)
    throw WAVFileWriterError(WAVFileWriterError::Case::couldNotCreate);
  // Room for a second of samples (a silence chunk), so that appending does not allocate.
  bytes_.reserve(static_cast<std::size_t>(sampleRate_) * 6);
  // An existing file is emptied (a name the recorder claimed); a link is never followed.
  fd_ = ::open(url_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) throw WAVFileWriterError(WAVFileWriterError::Case::couldNotCreate);
  try {
    const std::vector<std::uint8_t> bytes = header();
    append(bytes);
  } catch (...) {
    closeFile();
    throw;
  }
}

WAVFileWriter::~WAVFileWriter() { closeFile(); }

void WAVFileWriter::closeFile() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::vector<std::uint8_t> WAVFileWriter::header() const {
  std::vector<std::uint8_t> h(headerByteCount, 0);
  putTag(&h[0], "RIFF");
  putLE32(&h[4], 96);
  putTag(&h[8], "WAVE");
  putTag(&h[12], "JUNK");
  putLE32(&h[16], 28);
  putTag(&h[48], "fmt ");
  putLE32(&h[52], 40);
  putLE16(&h[56], 0xFFFE);
  putLE16(&h[58], 2);
  putLE32(&h[60], static_cast<std::uint32_t>(sampleRate_));
  putLE32(&h[64], static_cast<std::uint32_t>(sampleRate_ * 6));
  putLE16(&h[68], 6);
  putLE16(&h[70], 24);
  putLE16(&h[72], 22);
  putLE16(&h[74], 24);
  putLE32(&h[76], 3);
  static constexpr std::array<std::uint8_t, 16> pcm = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                       0x10, 0x00, 0x80, 0x00, 0x00, 0xAA,
                                                       0x00, 0x38, 0x9B, 0x71};
  std::copy(pcm.begin(), pcm.end(), h.begin() + 80);
  putTag(&h[96], "data");
  putLE32(&h[100], 0);
  return h;
}

void WAVFileWriter::beginSession(std::int64_t atNanoseconds) {
  if (sessionStart_) return;
  sessionStart_ = atNanoseconds;
  const std::int64_t rate = std::max<std::int64_t>(1, sampleRate_);
  nextFrame_ = (atNanoseconds / 1'000'000'000) * rate +
               ((atNanoseconds % 1'000'000'000) * rate + 500'000'000) / 1'000'000'000;
}

MovieFileWriter::AppendOutcome WAVFileWriter::appendAudio(std::span<const float> left,
                                                          std::span<const float> right,
                                                          std::int64_t startFrame) {
  using Outcome = MovieFileWriter::AppendOutcome;
  if (failure_ || isFinished_) return Outcome::failed;
  const auto n = static_cast<std::int64_t>(std::min(left.size(), right.size()));
  if (n <= 0) return Outcome::dropped;
  if (!sessionStart_ || !nextFrame_) {
    sessionStart_ = ProgramAudioTiming::nanoseconds(startFrame, static_cast<int>(sampleRate_));
    nextFrame_ = startFrame;
  }
  const std::int64_t d = *nextFrame_ - startFrame;
  if (d >= n) {
    statistics_.discardedAudioFrameCount += n;
    return Outcome::dropped;
  }
  const std::int64_t skip = std::max<std::int64_t>(0, d);
  statistics_.discardedAudioFrameCount += skip;
  try {
    const std::int64_t gap = startFrame + skip - *nextFrame_;
    // A jump beyond what a recording of sound could have missed (a source whose clock
    // restarted) would write silence until the disk is full: it is counted, not filled.
    if (gap > maximumFilledGapSeconds * sampleRate_) {
      ++statistics_.unfilledAudioGapCount;
    } else if (gap > 0) {
      writeSilence(gap);
      statistics_.silenceFilledFrameCount += gap;
    }
    writeSamples(left.subspan(static_cast<std::size_t>(skip)),
                 right.subspan(static_cast<std::size_t>(skip)));
    nextFrame_ = startFrame + n;
    refreshHeaderIfDue();
  } catch (const SystemError& error) {
    if (!failure_) failure_ = std::make_shared<SystemError>(error);
    return Outcome::failed;
  }
  return Outcome::appended;
}

std::int32_t WAVFileWriter::sampleValue(float sample) noexcept {
  if (!std::isfinite(sample)) return 0;
  if (sample >= 1.0f) return 8'388'607;
  const double value = std::max(static_cast<double>(sample), -1.0) * 8'388'607.0;
  return static_cast<std::int32_t>(std::lround(value));
}

void WAVFileWriter::writeSilence(std::int64_t frameCount) {
  while (frameCount > 0) {
    const std::int64_t chunk = std::min(frameCount, sampleRate_);
    const auto size = static_cast<std::size_t>(chunk * 6);
    if (bytes_.size() < size) bytes_.resize(size, 0);
    std::fill_n(bytes_.begin(), size, std::uint8_t{0});
    append(std::span<const std::uint8_t>(bytes_.data(), size));
    dataByteCount_ += size;
    frameCount -= chunk;
  }
}

void WAVFileWriter::writeSamples(std::span<const float> left, std::span<const float> right) {
  const std::size_t frames = std::min(left.size(), right.size());
  if (bytes_.size() < frames * 6) bytes_.resize(frames * 6, 0);
  std::uint8_t* out = bytes_.data();
  for (std::size_t i = 0; i < frames; ++i) {
    for (const float sample : {left[i], right[i]}) {
      const auto value = static_cast<std::uint32_t>(sampleValue(sample));
      out[0] = static_cast<std::uint8_t>(value);
      out[1] = static_cast<std::uint8_t>(value >> 8);
      out[2] = static_cast<std::uint8_t>(value >> 16);
      out += 3;
    }
  }
  append(std::span<const std::uint8_t>(bytes_.data(), frames * 6));
  dataByteCount_ += frames * 6;
}

void WAVFileWriter::refreshHeaderIfDue() {
  const HostClock::time_point now = HostClock::now();
  if (lastHeaderRefresh_ &&
      now - *lastHeaderRefresh_ < std::chrono::duration<double>(headerRefreshSeconds_))
    return;
  lastHeaderRefresh_ = now;
  writeLengths();
}

void WAVFileWriter::writeLengths() {
  std::array<std::uint8_t, 28> ds64{};
  std::array<std::uint8_t, 4> word{};
  if (!isRF64_ && dataByteCount_ > riffDataLimit_) {
    isRF64_ = true;
    write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("RF64"), 4), 0);
    write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("ds64"), 4), 12);
  }
  if (isRF64_) {
    putLE32(word.data(), 0xFFFFFFFF);
    write(word, 4);
    write(word, 100);
    putLE64(&ds64[0], dataByteCount_ + 96);
    putLE64(&ds64[8], dataByteCount_);
    putLE64(&ds64[16], dataByteCount_ / 6);
    putLE32(&ds64[24], 0);
    write(ds64, 20);
  } else {
    putLE32(word.data(), static_cast<std::uint32_t>(dataByteCount_ + 96));
    write(word, 4);
    putLE32(word.data(), static_cast<std::uint32_t>(dataByteCount_));
    write(word, 100);
  }
}

void WAVFileWriter::write(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
    if (written < 0) {
      if (errno == EINTR) continue;
      throw SystemError::fromErrno(role, errno, "Could not write the audio recording");
    }
    done += static_cast<std::size_t>(written);
  }
}

void WAVFileWriter::append(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw SystemError::fromErrno(role, errno, "Could not write the audio recording");
    }
    done += static_cast<std::size_t>(written);
  }
}

MovieFileWriter::FinishOutcome WAVFileWriter::finish() {
  using Kind = MovieFileWriter::FinishOutcome::Kind;
  if (isFinished_)
    return {Kind::failed,
            std::make_shared<WAVFileWriterError>(WAVFileWriterError::Case::alreadyFinished)};
  isFinished_ = true;
  if (failure_) {
    closeFile();
    return {Kind::failed, failure_};
  }
  if (!nextFrame_ || dataByteCount_ == 0) {
    closeFile();
    std::error_code ignored;
    std::filesystem::remove(url_, ignored);
    return {Kind::empty, nullptr};
  }
  try {
    writeLengths();
  } catch (const SystemError& error) {
    closeFile();
    return {Kind::failed, std::make_shared<SystemError>(error)};
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0)
    return {Kind::failed, std::make_shared<SystemError>(SystemError::fromErrno(
                              role, errno, "Could not close the audio recording"))};
  return {Kind::finished, nullptr};
}

}  // namespace vorlantic
