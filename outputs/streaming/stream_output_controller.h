#pragma once

// Streaming Program to the show's destinations. This build cannot stream yet: the
// controller stays off and says so when asked to start.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "outputs/streaming/stream_key_store.h"
#include "platform/error.h"
#include "platform/observation.h"

namespace vorlantic {

class LiveOutputRegistry;
struct Show;

struct StreamOutputStatistics {
  std::uint64_t droppedFrameCount = 0;
  std::uint64_t droppedAudioBlockCount = 0;
  std::uint64_t droppedVideoEncodeCount = 0;
  std::uint64_t droppedAudioEncodeCount = 0;
  std::int64_t videoBitrateKilobits = 0;
  std::int64_t configuredVideoBitrateKilobits = 0;

  bool operator==(const StreamOutputStatistics&) const = default;
};

struct StreamRuntimeSummary {
  double elapsed = 0;  // seconds since the stream started
  std::int64_t measuredKilobitsPerSecond = 0;

  bool operator==(const StreamRuntimeSummary&) const = default;
};

class StreamOutputUnavailableError : public Error {
 public:
  StreamOutputUnavailableError() : Error("Streaming is not available in this build.") {}
};

class StreamOutputController {
 public:
  StreamOutputController(StreamKeyStore keyStore, std::shared_ptr<LiveOutputRegistry> liveOutputs)
      : keyStore_(std::move(keyStore)), liveOutputs_(std::move(liveOutputs)) {}

  bool isRunning() const { return isRunning_.get(); }
  const std::shared_ptr<LiveOutputRegistry>& liveOutputs() const { return liveOutputs_; }
  const Observable<bool>& isRunningValue() const { return isRunning_; }
  StreamOutputStatistics statistics() const { return {}; }
  StreamRuntimeSummary runtime() const { return {}; }
  // Told on the main queue with the reason when streaming ends by itself.
  const Subject<std::string>& stoppedWithError() const { return stoppedWithError_; }
  const StreamKeyStore& keyStore() const { return keyStore_; }

  // Starts every enabled destination of the show; throws the reason it cannot.
  void start(const Show&) { throw StreamOutputUnavailableError(); }
  void stop() {}

 private:
  StreamKeyStore keyStore_;
  std::shared_ptr<LiveOutputRegistry> liveOutputs_;
  Observable<bool> isRunning_{false};
  Subject<std::string> stoppedWithError_;
};

}  // namespace vorlantic
