#pragma once

// The show's instant replay actions. Not in this build: nothing is captured, so there is
// nothing to play, delete or clear, and each action does nothing.

#include <cstdint>
#include <optional>

#include "platform/uuid.h"

namespace vorlantic {

class ShowReplayController {
 public:
  virtual ~ShowReplayController() = default;

  virtual void playReplayBucket(const std::optional<Uuid>& /*id*/) {}
  virtual void playReplay(bool /*everyBucket*/) {}
  virtual void playSelectedReplayClip() {}
  virtual void captureReplay(std::optional<std::int64_t> /*seconds*/) {}
  virtual void requestLastReplayClipDeletion(bool /*asksFirst*/) {}
  virtual void requestSelectedReplayClipDeletion(bool /*asksFirst*/) {}
  virtual void stopReplayPlayback() {}
  virtual void selectAdjacentReplayBucket(int /*by*/) {}
  virtual void requestReplayBucketClear(const std::optional<Uuid>& /*bucketID*/,
                                        bool /*asksFirst*/) {}
  virtual void synchronizeReplayIdleFrame() {}
};

}  // namespace vorlantic
