#pragma once

// Replay clips in buckets. Not in this build: every bucket is empty.

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "model/coding/coding.h"
#include "model/outputs/replay_settings.h"
#include "platform/observation.h"
#include "platform/uuid.h"

namespace vorlantic {

struct ReplayClip {
  Uuid id;
  std::filesystem::path url;
  Date capturedAt;
  bool operator==(const ReplayClip&) const = default;
};

class ReplayLibraryController {
 public:
  const std::map<Uuid, std::vector<ReplayClip>>& clipsByBucketID() const { return clips_; }
  // The selected bucket among these, else the first; none without buckets.
  std::optional<Uuid> resolvedBucketID(const std::vector<ReplayBucketDefinition>& in) const {
    if (in.empty()) return std::nullopt;
    return in.front().id;
  }
  std::optional<ReplayClip> selectedClip(const Uuid& /*in*/) const { return std::nullopt; }
  // With no clips, neither selection changes anything.
  void selectAdjacentClip(int /*offset*/, const std::vector<ReplayBucketDefinition>& /*in*/) {}
  void selectBucket(const Uuid& /*id*/) {}
  // Told after every change of clips or selection.
  const Subject<>& changes() const { return changes_; }

 private:
  std::map<Uuid, std::vector<ReplayClip>> clips_;
  Subject<> changes_;
};

}  // namespace vorlantic
