#pragma once

// A replay cut into a movie file: the encoded pictures of the ring go in as they are
// (MPEG-4 for H.264, QuickTime otherwise) and the cut's Master sound is encoded to AAC.
// Movie time 0 is the cut's first keyframe; the sound is placed by its frame numbers on
// the same host timeline. The pictures and the sound are fed on two queues of their own
// into one interleaving muxer, each as fast as the muxer has room (about a second of
// each waits at most), so that several clips can be written at once. Blocks the caller
// until the file is complete; a failed write removes what it had written.

#include <chrono>
#include <cstdint>
#include <filesystem>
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

struct ReplayClipWriter {
  // Throws ReplayClipWriterError. `feedTimeout` is how long an input may go without
  // being asked for more before the write is given up.
  static void write(const ReplayClipCut& cut, const std::filesystem::path& url,
                    int audioBitrateKilobitsPerSecond, int sampleRate,
                    std::chrono::nanoseconds feedTimeout = std::chrono::seconds(120));

  // "mp4" for H.264 ("avc1"), "mov" otherwise.
  static std::string pathExtension(const ReplayVideoFormat& format);

  static std::vector<ReplayAudioChunk> audioSamples(const ReplayPCMCut& cut);
};

}  // namespace vorlantic
