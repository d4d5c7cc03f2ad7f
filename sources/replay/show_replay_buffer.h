#pragma once

// What the show's replay actions need of the replay buffer: the capture of the last
// seconds of Program into a clip, and the last capture failure to show.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/uuid.h"
#include "sources/replay/replay_clip.h"

namespace vorlantic {

struct ReplayCaptureFailure {
  std::string description;  // the error's sentence, as the operator reads it
  bool operator==(const ReplayCaptureFailure&) const = default;
};

using ReplayCaptureResult = std::variant<ReplayClip, ReplayCaptureFailure>;

class ShowReplayBuffer {
 public:
  virtual ~ShowReplayBuffer() = default;

  virtual std::optional<std::string> captureError() const = 0;
  virtual void setCaptureError(std::optional<std::string> text) = 0;

  // Main queue. The cut is taken at once; the file is written off the main queue, and
  // `completion` is called back on it with the clip or the failure.
  virtual void capture(std::int64_t seconds, const Uuid& into, const Uuid& showID,
                       const std::optional<std::string>& folderPath,
                       const std::optional<std::filesystem::path>& showFolder,
                       int audioBitrateKilobitsPerSecond, int sampleRate,
                       std::function<void(ReplayCaptureResult)> completion) = 0;

  // "in " and the folder, with its free space where it can be read: where a clip went.
  virtual std::string locationText(const std::filesystem::path& folder) const = 0;
};

}  // namespace vorlantic
