#pragma once

// The real-time heart of one stream: builds the encoder groups, then every 5 ms drains
// the Program frame queue and the Master mix queue into them, feeds their bitrate
// governors, and gathers the statistics of every group and destination.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "outputs/streaming/stream_encoder_group.h"
#include "platform/serial_queue.h"

namespace vorlantic {

class ProgramAudioQueue;
class ProgramVideoQueue;

struct StreamOutputStatistics {
  std::uint64_t encodedFrameCount = 0;
  std::uint64_t encodedAudioPacketCount = 0;
  std::uint64_t droppedFrameCount = 0;
  std::uint64_t droppedAudioBlockCount = 0;
  std::int64_t insertedSilenceFrameCount = 0;
  std::vector<StreamDestinationStatus> destinations;
  int videoBitrateKilobits = 0;
  int configuredVideoBitrateKilobits = 0;
  std::uint64_t droppedVideoEncodeCount = 0;
  std::uint64_t consecutiveVideoFailureCount = 0;
  std::optional<std::string> videoFailureReason;
  std::uint64_t droppedAudioEncodeCount = 0;
  std::uint64_t consecutiveAudioFailureCount = 0;
  std::optional<std::string> audioFailureReason;
  int encoderCount = 0;
  std::uint64_t shedEncoderFrameCount = 0;
  bool isAnyEncoderLowered = false;
  std::uint64_t startedUptime = 0;
  std::uint64_t lastVideoPacketUptime = 0;
  std::uint64_t lastAudioPacketUptime = 0;

  bool operator==(const StreamOutputStatistics&) const = default;
};

class StreamOutputWorker {
 public:
  // How long stop() waits for the destinations to close.
  static constexpr std::chrono::seconds closingWaitLimit{2};

  // Builds one group per spec; throws the first group's error only when not a single
  // group could be built. transports: FFmpeg's unless given (tests give their own).
  StreamOutputWorker(std::shared_ptr<ProgramVideoQueue> videoQueue,
                     std::shared_ptr<ProgramAudioQueue> audioQueue,
                     const std::vector<StreamEncoderGroupSpec>& specs,
                     StreamTransportFactory transports = {});
  // Stops first, when stop() was not called.
  ~StreamOutputWorker();
  StreamOutputWorker(const StreamOutputWorker&) = delete;
  StreamOutputWorker& operator=(const StreamOutputWorker&) = delete;

  void start();
  // Stops the timer, the groups and their sessions, and waits for the destinations to
  // close for at most two seconds (on the host clock). Blocks: never on the main queue.
  void stop();

  // Asynchronous on the worker's queue.
  void setGroups(std::map<StreamEncoderGroupKey, std::vector<StreamDestinationCredentials>> kept,
                 std::vector<std::shared_ptr<StreamEncoderGroup>> added,
                 std::vector<StreamDestinationStatus> refused);
  void updateEncoding(int videoKilobits, int audioKilobits, const StreamEncoderGroupKey& key);

  // Any thread; a fresh snapshot.
  StreamOutputStatistics statistics() const;
  // The running groups, in order (copied under the worker's lock).
  std::vector<std::shared_ptr<StreamEncoderGroup>> groups() const;
  const std::shared_ptr<ProgramVideoQueue>& videoQueue() const { return videoQueue_; }

  // One status per destination of a spec whose group could not be built (logged).
  static std::vector<StreamDestinationStatus> refused(const StreamEncoderGroupSpec& spec,
                                                      const std::exception& error);

  // One drain pass, as the timer runs it; for the benchmarks and tests, on the worker's
  // queue (runOnQueue) or while no timer runs.
  void drain();
  void runOnQueue(const std::function<void()>& work) { queue_.sync(work); }

 private:
  void drainAudio(const std::vector<std::shared_ptr<StreamEncoderGroup>>& groups);
  void adaptBitrate(const std::vector<std::shared_ptr<StreamEncoderGroup>>& groups);

  std::shared_ptr<ProgramVideoQueue> videoQueue_;
  std::shared_ptr<ProgramAudioQueue> audioQueue_;
  RepeatingTimer timer_;

  mutable std::mutex lock_;
  std::vector<std::shared_ptr<StreamEncoderGroup>> groups_;
  std::vector<StreamDestinationStatus> refusedDestinations_;
  std::uint64_t startedUptime_ = 0;

  std::vector<float> audioScratchLeft_;
  std::vector<float> audioScratchRight_;
  // The groups a pass works on: filled from groups_ without allocating once it has room.
  std::vector<std::shared_ptr<StreamEncoderGroup>> passGroups_;
  bool isStopped_ = false;  // the worker's queue
  std::optional<std::uint64_t> lastCongestionSample_;
  // Last: destroyed first, so that what it still runs finds the rest in place.
  SerialQueue queue_{"fi.quolbaxen.Vorlantic.stream-output"};
};

}  // namespace vorlantic
