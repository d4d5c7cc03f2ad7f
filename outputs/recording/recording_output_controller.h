#pragma once

// Recording Program with the Master mix into one movie. This build cannot record yet:
// the controller stays off and says so when asked to start.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "outputs/recording/cut_mark_sidecar_writer.h"
#include "platform/error.h"
#include "platform/observation.h"

namespace vorlantic {

class LiveOutputRegistry;
struct Show;

struct RecordingOutputStatistics {
  double elapsed = 0;  // seconds since the recording started
  std::uint64_t droppedFrameCount = 0;
  std::uint64_t evictedFrameCount = 0;
  std::uint64_t refusedAudioBlockCount = 0;

  bool operator==(const RecordingOutputStatistics&) const = default;
};

class RecordingOutputUnavailableError : public Error {
 public:
  RecordingOutputUnavailableError() : Error("Recording is not available in this build.") {}
};

class RecordingOutputController {
 public:
  RecordingOutputController(std::shared_ptr<LiveOutputRegistry> liveOutputs,
                            std::shared_ptr<CutMarkSidecarWriter> cutMarkWriter)
      : liveOutputs_(std::move(liveOutputs)), cutMarkWriter_(std::move(cutMarkWriter)) {}

  bool isRunning() const { return isRunning_.get(); }
  const std::shared_ptr<LiveOutputRegistry>& liveOutputs() const { return liveOutputs_; }
  const Observable<bool>& isRunningValue() const { return isRunning_; }
  RecordingOutputStatistics statistics() const { return {}; }
  // Told on the main queue with the reason when the recording ends by itself.
  const Subject<std::string>& stoppedWithError() const { return stoppedWithError_; }

  // Starts recording Program; throws the reason it cannot.
  void start(const Show&) { throw RecordingOutputUnavailableError(); }
  // Finishes the movie; `done` runs on the main queue once it is playable.
  void stop() {}

 private:
  std::shared_ptr<LiveOutputRegistry> liveOutputs_;
  std::shared_ptr<CutMarkSidecarWriter> cutMarkWriter_;
  Observable<bool> isRunning_{false};
  Subject<std::string> stoppedWithError_;
};

}  // namespace vorlantic
