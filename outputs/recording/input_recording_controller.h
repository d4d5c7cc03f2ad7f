#pragma once

// Recording of single armed inputs into their own files. Not in this build: nothing is
// ever armed or recorded.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/observation.h"

namespace vorlantic {

class LiveOutputRegistry;

struct InputRecordingRowStatistics {
  std::uint64_t droppedFrameCount = 0;
  std::uint64_t evictedFrameCount = 0;
  std::uint64_t refusedAudioBlockCount = 0;

  bool operator==(const InputRecordingRowStatistics&) const = default;
};

class InputRecordingController {
 public:
  using Clock = std::function<std::int64_t()>;

  InputRecordingController(std::shared_ptr<LiveOutputRegistry> liveOutputs, Clock clock = {})
      : liveOutputs_(std::move(liveOutputs)), clock_(std::move(clock)) {}

  bool isRunning() const { return isRunning_.get(); }
  const std::shared_ptr<LiveOutputRegistry>& liveOutputs() const { return liveOutputs_; }
  const Observable<bool>& isRunningValue() const { return isRunning_; }
  // One per recording input.
  std::vector<InputRecordingRowStatistics> rows() const { return {}; }
  void stop() {}

 private:
  std::shared_ptr<LiveOutputRegistry> liveOutputs_;
  Clock clock_;
  Observable<bool> isRunning_{false};
};

}  // namespace vorlantic
