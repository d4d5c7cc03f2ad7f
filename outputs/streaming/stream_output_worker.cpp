#include "outputs/streaming/stream_output_worker.h"

#include <algorithm>
#include <condition_variable>
#include <span>

#include "audio/program_audio_queue.h"
#include "platform/host_clock.h"
#include "platform/log.h"
#include "video/program/program_output_tap.h"

namespace vorlantic {
namespace stream_output_worker {

std::string describe(const std::exception& error) {
  if (const auto* known = dynamic_cast<const Error*>(&error)) return known->description();
  return error.what();
}

// A sentence quoted inside another: its own closing period would double the other's.
std::string withoutClosingPeriod(std::string sentence) {
  while (!sentence.empty() && (sentence.back() == '.' || sentence.back() == ' '))
    sentence.pop_back();
  return sentence;
}

std::int64_t heldAfterDequeue(std::size_t groupCount) {
  return std::max<std::int64_t>(0, 2 * static_cast<std::int64_t>(groupCount) - 1);
}

// Whether the destinations closed in time, or the wait gave up.
struct ClosingWait {
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;
  bool closed = false;
};

}  // namespace stream_output_worker

StreamOutputWorker::StreamOutputWorker(std::shared_ptr<ProgramVideoQueue> videoQueue,
                                       std::shared_ptr<ProgramAudioQueue> audioQueue,
                                       const std::vector<StreamEncoderGroupSpec>& specs,
                                       StreamTransportFactory transports)
    : videoQueue_(std::move(videoQueue)), audioQueue_(std::move(audioQueue)) {
  const auto frames = static_cast<std::size_t>(audioQueue_->framesPerBlock());
  audioScratchLeft_.assign(frames, 0.0f);
  audioScratchRight_.assign(frames, 0.0f);
  std::exception_ptr firstError;
  for (const auto& spec : specs) {
    try {
      groups_.push_back(StreamEncoderGroup::make(spec, transports));
    } catch (const std::exception& error) {
      if (!firstError) firstError = std::current_exception();
      const auto statuses = refused(spec, error);
      refusedDestinations_.insert(refusedDestinations_.end(), statuses.begin(), statuses.end());
    }
  }
  if (groups_.empty() && firstError) std::rethrow_exception(firstError);
  passGroups_.reserve(specs.size() + 16);
  videoQueue_->setHeldAfterDequeue(stream_output_worker::heldAfterDequeue(groups_.size()));
}

StreamOutputWorker::~StreamOutputWorker() {
  bool stopped = false;
  queue_.sync([&] { stopped = isStopped_; });
  if (!stopped) stop();
}

std::vector<StreamDestinationStatus> StreamOutputWorker::refused(const StreamEncoderGroupSpec& spec,
                                                                 const std::exception& error) {
  VorlanticLog::outputs().error(
      "A stream encoder could not be created: {}. Its destinations stay off; the others stream.",
      stream_output_worker::withoutClosingPeriod(stream_output_worker::describe(error)));
  std::vector<StreamDestinationStatus> statuses;
  for (const auto& credentials : spec.destinations) {
    StreamDestinationStatus status;
    status.destinationID = credentials.destination.id;
    status.name = credentials.destination.name;
    status.state = StreamDestinationState::Stopped{};
    status.encoderFailureReason = "Its encoder could not be started";
    statuses.push_back(std::move(status));
  }
  return statuses;
}

void StreamOutputWorker::start() {
  {
    std::lock_guard guard(lock_);
    startedUptime_ = hostClockNanoseconds();
  }
  timer_ = queue_.every(std::chrono::nanoseconds::zero(), std::chrono::milliseconds(5),
                        std::chrono::milliseconds(1), [this] { drain(); });
}

void StreamOutputWorker::drain() {
  if (isStopped_) return;
  {
    std::lock_guard guard(lock_);
    passGroups_.assign(groups_.begin(), groups_.end());
  }
  drainAudio(passGroups_);
  // Frames that arrive during the pass wait for the next one; the queue never holds
  // more than its depth and one.
  const std::int64_t bound = videoQueue_->depth() + 1;
  for (std::int64_t taken = 0; taken < bound; ++taken) {
    auto frame = videoQueue_->dequeue();
    if (!frame) break;
    for (const auto& group : passGroups_) group->submit(*frame);
    frame.reset();
    drainAudio(passGroups_);
  }
  adaptBitrate(passGroups_);
  passGroups_.clear();
}

void StreamOutputWorker::drainAudio(
    const std::vector<std::shared_ptr<StreamEncoderGroup>>& groups) {
  const int bound = audioQueue_->capacityBlocks();
  for (int taken = 0; taken < bound; ++taken) {
    const auto header = audioQueue_->dequeue(audioScratchLeft_, audioScratchRight_);
    if (!header) break;
    const auto frames = static_cast<std::size_t>(header->frameCount);
    const std::span<const float> left(audioScratchLeft_.data(), frames);
    const std::span<const float> right(audioScratchRight_.data(), frames);
    for (const auto& group : groups) group->encodeAudio(left, right, header->startFrame);
  }
}

void StreamOutputWorker::adaptBitrate(
    const std::vector<std::shared_ptr<StreamEncoderGroup>>& groups) {
  const std::uint64_t now = hostClockNanoseconds();
  if (!lastCongestionSample_) {
    lastCongestionSample_ = now;
    return;
  }
  const double elapsed = static_cast<double>(now - *lastCongestionSample_) / 1e9;
  for (const auto& group : groups) group->adaptBitrateLater(elapsed);
  lastCongestionSample_ = now;
}

void StreamOutputWorker::stop() {
  timer_.cancel();
  auto wait = std::make_shared<stream_output_worker::ClosingWait>();
  TimerHandle limit;
  queue_.sync([&] {
    if (isStopped_) {
      std::lock_guard guard(wait->lock);
      wait->finished = wait->closed = true;
      return;
    }
    isStopped_ = true;
    auto closing = std::make_shared<StreamClosingGroup>();
    std::vector<std::shared_ptr<StreamEncoderGroup>> groups;
    {
      std::lock_guard guard(lock_);
      groups = groups_;
    }
    for (const auto& group : groups) group->stop(closing);
    // The limit is a timer of this queue, so that it runs on the host clock.
    limit = queue_.after(closingWaitLimit, [wait] {
      std::lock_guard guard(wait->lock);
      wait->finished = true;
      wait->changed.notify_all();
    });
    closing->notify([wait] {
      std::lock_guard guard(wait->lock);
      wait->finished = wait->closed = true;
      wait->changed.notify_all();
    });
  });
  bool closed = false;
  {
    std::unique_lock guard(wait->lock);
    wait->changed.wait(guard, [&] { return wait->finished; });
    closed = wait->closed;
  }
  limit.cancel();
  if (!closed)
    VorlanticLog::outputs().error(
        "A stream destination did not finish closing within {:f} seconds; teardown continued "
        "without it",
        std::chrono::duration<double>(closingWaitLimit).count());
}

void StreamOutputWorker::setGroups(
    std::map<StreamEncoderGroupKey, std::vector<StreamDestinationCredentials>> kept,
    std::vector<std::shared_ptr<StreamEncoderGroup>> added,
    std::vector<StreamDestinationStatus> refused) {
  queue_.async([this, kept = std::move(kept), added = std::move(added),
                refused = std::move(refused)]() mutable {
    if (isStopped_) {
      auto closing = std::make_shared<StreamClosingGroup>();
      for (const auto& group : added) group->stop(closing);
      return;
    }
    std::vector<std::shared_ptr<StreamEncoderGroup>> old;
    {
      std::lock_guard guard(lock_);
      old = groups_;
    }
    std::vector<std::shared_ptr<StreamEncoderGroup>> next;
    for (const auto& group : old) {
      const auto wanted = kept.find(group->key());
      if (wanted != kept.end()) {
        group->setDestinations(wanted->second);
        next.push_back(group);
      } else {
        group->stop(std::make_shared<StreamClosingGroup>());
      }
    }
    next.insert(next.end(), added.begin(), added.end());
    videoQueue_->setHeldAfterDequeue(stream_output_worker::heldAfterDequeue(next.size()));
    std::lock_guard guard(lock_);
    groups_ = std::move(next);
    refusedDestinations_ = std::move(refused);
    if (passGroups_.capacity() < groups_.size()) passGroups_.reserve(groups_.size() + 16);
  });
}

void StreamOutputWorker::updateEncoding(int videoKilobits, int audioKilobits,
                                        const StreamEncoderGroupKey& key) {
  queue_.async([this, videoKilobits, audioKilobits, key] {
    if (isStopped_) return;
    std::shared_ptr<StreamEncoderGroup> found;
    {
      std::lock_guard guard(lock_);
      for (const auto& group : groups_)
        if (group->key() == key) {
          found = group;
          break;
        }
    }
    if (!found) return;
    found->updateVideoBitrate(videoKilobits);
    found->updateAudioBitrate(audioKilobits);
  });
}

std::vector<std::shared_ptr<StreamEncoderGroup>> StreamOutputWorker::groups() const {
  std::lock_guard guard(lock_);
  return groups_;
}

StreamOutputStatistics StreamOutputWorker::statistics() const {
  std::vector<std::shared_ptr<StreamEncoderGroup>> groups;
  std::vector<StreamDestinationStatus> refusedDestinations;
  StreamOutputStatistics statistics;
  {
    std::lock_guard guard(lock_);
    groups = groups_;
    refusedDestinations = refusedDestinations_;
    statistics.startedUptime = startedUptime_;
  }
  std::optional<std::size_t> primary;
  bool anyWithSessions = false;
  std::uint64_t lastVideo = 0;
  std::uint64_t lastAudio = 0;
  for (std::size_t index = 0; index < groups.size(); ++index) {
    const auto& group = groups[index];
    const StreamEncoderGroupCounters counters = group->counters();
    const auto sessions = group->sessions();
    if (!primary && group->key().isShared()) primary = index;
    statistics.encodedFrameCount += counters.encodedFrameCount;
    statistics.encodedAudioPacketCount += counters.encodedAudioPacketCount;
    statistics.droppedVideoEncodeCount += counters.droppedVideoEncodeCount;
    statistics.droppedAudioEncodeCount += counters.droppedAudioEncodeCount;
    statistics.shedEncoderFrameCount += counters.shedFrameCount;
    if (counters.consecutiveVideoFailureCount > statistics.consecutiveVideoFailureCount) {
      statistics.consecutiveVideoFailureCount = counters.consecutiveVideoFailureCount;
      statistics.videoFailureReason = counters.videoFailureReason;
    }
    if (counters.consecutiveAudioFailureCount > statistics.consecutiveAudioFailureCount) {
      statistics.consecutiveAudioFailureCount = counters.consecutiveAudioFailureCount;
      statistics.audioFailureReason = counters.audioFailureReason;
    }
    if (counters.currentVideoKilobits < counters.configuredVideoKilobits)
      statistics.isAnyEncoderLowered = true;
    if (!sessions.empty()) {
      lastVideo = anyWithSessions ? std::min(lastVideo, counters.lastVideoPacketUptime)
                                  : counters.lastVideoPacketUptime;
      lastAudio = anyWithSessions ? std::min(lastAudio, counters.lastAudioPacketUptime)
                                  : counters.lastAudioPacketUptime;
      anyWithSessions = true;
    }
    for (const auto& session : sessions) {
      StreamDestinationStatus status = session->status();
      status.encoderBitrateKilobits = counters.currentVideoKilobits;
      status.configuredEncoderBitrateKilobits = counters.configuredVideoKilobits;
      statistics.destinations.push_back(std::move(status));
    }
  }
  if (!groups.empty()) {
    const auto counters = groups[primary.value_or(0)]->counters();
    statistics.videoBitrateKilobits = counters.currentVideoKilobits;
    statistics.configuredVideoBitrateKilobits = counters.configuredVideoKilobits;
  }
  statistics.destinations.insert(statistics.destinations.end(), refusedDestinations.begin(),
                                 refusedDestinations.end());
  statistics.encoderCount = static_cast<int>(groups.size());
  statistics.lastVideoPacketUptime = lastVideo;
  statistics.lastAudioPacketUptime = lastAudio;
  statistics.droppedFrameCount = videoQueue_->counters().evictedFrameCount;
  statistics.droppedAudioBlockCount = audioQueue_->refusedBlocks();
  // Silence filled in by the encoders: read through each group.
  for (const auto& group : groups) statistics.insertedSilenceFrameCount += group->insertedSilence();
  return statistics;
}

}  // namespace vorlantic
