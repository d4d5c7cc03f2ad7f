#pragma once

// The live-picture hub: every running source leaves its newest picture here by input id,
// and the Program renderer, the monitors and the outputs read it. One per open show.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/media/media_timing.h"
#include "platform/observation.h"
#include "platform/uuid.h"
#include "video/hub/input_recording_video_taps.h"
#include "video/hub/live_video_frame.h"

namespace vorlantic {

// The side channels sources feed before they publish; later work fills them in.
struct SyncCheckVideoTaps {
  // The sources' delivery threads. Takes nothing until the sync check reads pictures.
  void submit(const Uuid& /*inputID*/, const InputRecordingVideoFrame& /*frame*/,
              std::int64_t /*presentationNanoseconds*/) {}
};
class InputNoiseReduction;

// The main-thread publish point of one input's newest picture for the monitor views.
class VideoMonitorSource {
 public:
  using Observer = std::function<void(const std::optional<LiveVideoFrame>&)>;

  explicit VideoMonitorSource(std::optional<LiveVideoFrame> frame = std::nullopt);

  const std::optional<LiveVideoFrame>& frame() const { return frame_; }
  // Announced only when it changes.
  const Observable<bool>& hasFrame() const { return hasFrame_; }
  void publish(std::optional<LiveVideoFrame> frame);

  // Called with every published frame, in the order of their ids.
  void addObserver(const Uuid& id, Observer observer);
  void removeObserver(const Uuid& id);

 private:
  std::optional<LiveVideoFrame> frame_;
  Observable<bool> hasFrame_;
  std::map<Uuid, Observer> observers_;
};

// All picture state of the hub, behind one lock held only for map work.
class LiveVideoRenderSnapshotStore {
 public:
  struct Acceptance {
    bool isAccepted = false;
    bool needsInterfaceDelivery = false;
    bool startsPresentingByTime = false;
  };
  using TimedFrames = PresentationTimedFrames<LiveVideoRenderSnapshot>;
  using PendingFrames = std::vector<std::pair<Uuid, std::optional<LiveVideoFrame>>>;

  static constexpr std::uint64_t reportingAfterNanoseconds = 60'000'000'000;

  LiveVideoRenderSnapshotStore();

  std::mutex& lock() { return lock_; }

  // With the lock held.
  Acceptance accept(const TimestampedMediaSampleDescriptor& descriptor,
                    const LiveVideoFrameSurface& surface, bool presentsByTime);
  std::pair<std::optional<LiveVideoRenderSnapshot>, std::optional<TimedFrames::Report>> surface(
      const Uuid& inputID, std::int64_t dueBy, std::uint64_t reportingAfter);
  void removeSnapshot(const Uuid& inputID);
  bool withdrawSnapshot(const Uuid& inputID);

  // Each takes the lock.
  std::optional<LiveVideoFrame> latestFrame(const Uuid& inputID);
  std::optional<LiveVideoRenderSnapshot> snapshot(const Uuid& inputID);
  // Swaps the pending frames into `into` (emptied first) and clears the delivery flag.
  void takePendingInterfaceFrames(PendingFrames& into);

 private:
  void setPendingLocked(const Uuid& inputID, std::optional<LiveVideoFrame> frame);

  std::mutex lock_;
  std::unordered_map<Uuid, LiveVideoRenderSnapshot> snapshotsByInputID_;
  std::unordered_map<Uuid, LiveVideoFrame> latestFrameByInputID_;
  PendingFrames pendingInterfaceFrames_;
  bool isInterfaceDeliveryScheduled_ = false;
  std::uint64_t lastRevision_ = 0;
  std::unordered_map<Uuid, TimedFrames> timedFramesByInputID_;
  std::unordered_map<Uuid, std::uint64_t> lastPresentationReportByInputID_;
};

struct PresentationHoldProvider {
  std::mutex lock;
  std::function<MediaDuration()> provider;
};

class LiveVideoFrameStore : public std::enable_shared_from_this<LiveVideoFrameStore> {
 public:
  // Shared, so that main-thread deliveries can hold it weakly.
  static std::shared_ptr<LiveVideoFrameStore> make();
  LiveVideoFrameStore(const LiveVideoFrameStore&) = delete;
  LiveVideoFrameStore& operator=(const LiveVideoFrameStore&) = delete;

  // Any thread. False for audio and for a picture older than the input's latest.
  bool publish(const TimestampedMediaSampleDescriptor& descriptor,
               const LiveVideoFrameSurface& surface, bool presentsByTime);
  // Any thread.
  void withdrawFrame(const Uuid& inputID);
  // Main thread.
  void removeFrame(const Uuid& inputID);
  // Main thread; no id gives the unassigned source.
  VideoMonitorSource& monitorSource(const std::optional<Uuid>& inputID);

  // Any thread; the cadence queue once per needed input per tick.
  std::optional<LiveVideoRenderSnapshot> renderSnapshot(const Uuid& inputID, MediaTimestamp at);
  std::optional<LiveVideoRenderSnapshot> snapshot(const Uuid& inputID);
  std::optional<LiveVideoFrame> latestFrame(const Uuid& inputID);

  // The show runtime sets its provider once.
  PresentationHoldProvider& presentationHold() { return presentationHold_; }
  void setPresentationHoldProvider(std::function<MediaDuration()> provider);

  InputRecordingVideoTaps& inputRecordingTaps() { return *inputRecordingTaps_; }
  // For whoever must keep the taps beyond a call (an input recording's detaching).
  const std::shared_ptr<InputRecordingVideoTaps>& sharedInputRecordingTaps() const {
    return inputRecordingTaps_;
  }
  InputNoiseReduction& noiseReduction() { return *noiseReduction_; }
  SyncCheckVideoTaps& syncCheckTaps() { return syncCheckTaps_; }

 private:
  LiveVideoFrameStore();
  void scheduleInterfaceDelivery();
  void deliverPendingFramesToInterface();

  std::shared_ptr<InputRecordingVideoTaps> inputRecordingTaps_ =
      std::make_shared<InputRecordingVideoTaps>();
  std::shared_ptr<InputNoiseReduction> noiseReduction_;
  SyncCheckVideoTaps syncCheckTaps_;
  std::unordered_map<Uuid, std::unique_ptr<VideoMonitorSource>> monitorSourcesByInputID_;
  VideoMonitorSource unassignedMonitorSource_;
  LiveVideoRenderSnapshotStore renderSnapshots_;
  PresentationHoldProvider presentationHold_;
  LiveVideoRenderSnapshotStore::PendingFrames delivering_;  // main thread
};

}  // namespace vorlantic
