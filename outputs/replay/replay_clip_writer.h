#pragma once

// A replay cut into a movie file: the encoded pictures of the ring go in as they are
// (MPEG-4 for H.264, QuickTime otherwise) and the cut's Master sound is encoded to AAC.
// Movie time 0 is the cut's first keyframe; the sound is placed by its frame numbers on
// the same host timeline. The pictures and the sound are fed on two queues of their own
// into one interleaving muxer, each as fast as the muxer has room (about a second of
// each waits at most), so that several clips can be written at once. Blocks the caller
// until the file is complete; a failed write removes what it had written. A feed that
// goes too long without being asked for more gives the write up at once, even while a
// write to a stalled disk holds the muxer: that file is removed once the write returns.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "outputs/replay/program_replay_ring.h"
#include "platform/error.h"

namespace vorlantic {

class ReplayClipWriterError : public Error {
 public:
  enum class Case { writerUnavailable, failed, writerRejectedInputs, refusedSample };

  ReplayClipWriterError(Case errorCase, std::string detail = {});
  Case errorCase() const noexcept { return case_; }
  const std::string& detail() const noexcept { return detail_; }

 private:
  Case case_;
  std::string detail_;
};

// The sound of a cut as the writer hands it to the encoder: chunks of at most 1024 frames
// of the cut's planes, each stamped with its first frame.
struct ReplayAudioChunk {
  std::int64_t startFrame = 0;
  std::size_t offset = 0;  // into the cut's planes
  std::size_t frameCount = 0;

  bool operator==(const ReplayAudioChunk&) const = default;
};

// Stands between the writer and its file, for tests that hold the disk still.
class ReplayClipOutputGate {
 public:
  virtual ~ReplayClipOutputGate() = default;
  // Before `byteCount` bytes go to the file at `position`; may block as a stalled disk does.
  virtual void willWrite(std::int64_t position, std::size_t byteCount) = 0;
  // Once the file is closed for good (and removed, when the write failed).
  virtual void closed() {}
};

struct ReplayClipWriteOptions {
  // How long an input may go without being asked for more before the write is given up.
  std::chrono::nanoseconds feedTimeout = std::chrono::seconds(120);
  std::shared_ptr<ReplayClipOutputGate> outputGate;
};

struct ReplayClipWriter {
  // Throws ReplayClipWriterError.
  static void write(const ReplayClipCut& cut, const std::filesystem::path& url,
                    int audioBitrateKilobitsPerSecond, int sampleRate,
                    const ReplayClipWriteOptions& options = {});

  // "mp4" for H.264 ("avc1"), "mov" otherwise.
  static std::string pathExtension(const ReplayVideoFormat& format);

  static std::vector<ReplayAudioChunk> audioSamples(const ReplayPCMCut& cut);
};

}  // namespace vorlantic
