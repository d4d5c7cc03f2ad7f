#include "video/hub/live_video_frame_store.h"

#include <algorithm>

#include "model/journal/show_journal.h"
#include "platform/host_clock.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "video/picture/input_noise_reduction.h"

namespace vorlantic {

std::shared_ptr<const StillImage> StillImage::make(int width, int height,
                                                   std::vector<std::uint8_t> rgba,
                                                   PixelColorTags tags) {
  const auto row = alignedBytesPerRow(width);
  if (!row || height < 1) return nullptr;
  auto still = std::make_shared<StillImage>();
  still->width = width;
  still->height = height;
  still->bytesPerRow = static_cast<std::size_t>(width) * 4;
  if (rgba.size() != still->bytesPerRow * static_cast<std::size_t>(height)) return nullptr;
  still->pixels = std::move(rgba);
  still->colorTags = tags;
  return still;
}

const StillImage* LiveVideoFrameSurface::still() const noexcept {
  const auto* image = std::get_if<Image>(&value_);
  return image ? image->image.get() : nullptr;
}

const PixelBuffer* LiveVideoFrameSurface::buffer() const noexcept {
  if (const auto* b = std::get_if<PixelBuffer>(&value_)) return &b->buffer;
  if (const auto* t = std::get_if<Texture>(&value_)) return &t->buffer;
  return nullptr;
}

int LiveVideoFrameSurface::width() const noexcept {
  if (const StillImage* s = still()) return s->width;
  const auto* b = buffer();
  return b ? b->width() : 0;
}

int LiveVideoFrameSurface::height() const noexcept {
  if (const StillImage* s = still()) return s->height;
  const auto* b = buffer();
  return b ? b->height() : 0;
}

VideoMonitorSource::VideoMonitorSource(std::optional<LiveVideoFrame> frame)
    : frame_(std::move(frame)), hasFrame_(frame_.has_value()) {}

void VideoMonitorSource::publish(std::optional<LiveVideoFrame> frame) {
  frame_ = std::move(frame);
  if (hasFrame_.get() != frame_.has_value()) hasFrame_.set(frame_.has_value());
  for (const auto& [id, observer] : observers_) observer(frame_);
}

void VideoMonitorSource::addObserver(const Uuid& id, Observer observer) {
  observers_[id] = std::move(observer);
}

void VideoMonitorSource::removeObserver(const Uuid& id) { observers_.erase(id); }

LiveVideoRenderSnapshotStore::LiveVideoRenderSnapshotStore() {
  pendingInterfaceFrames_.reserve(64);
}

void LiveVideoRenderSnapshotStore::setPendingLocked(const Uuid& inputID,
                                                    std::optional<LiveVideoFrame> frame) {
  for (auto& entry : pendingInterfaceFrames_) {
    if (entry.first == inputID) {
      entry.second = std::move(frame);
      return;
    }
  }
  pendingInterfaceFrames_.emplace_back(inputID, std::move(frame));
}

LiveVideoRenderSnapshotStore::Acceptance LiveVideoRenderSnapshotStore::accept(
    const TimestampedMediaSampleDescriptor& descriptor, const LiveVideoFrameSurface& surface,
    bool presentsByTime) {
  Acceptance acceptance;
  const Uuid& id = descriptor.sourceID;
  const MediaSampleTiming& timing = descriptor.timing;
  if (const auto latest = latestFrameByInputID_.find(id); latest != latestFrameByInputID_.end()) {
    const MediaSampleTiming& previous = latest->second.descriptor.timing;
    const bool newer = timing.sequenceNumber > previous.sequenceNumber ||
                       (timing.sequenceNumber == previous.sequenceNumber &&
                        timing.presentationTime > previous.presentationTime);
    if (!newer) return acceptance;
  }
  acceptance.isAccepted = true;
  const std::uint64_t revision = ++lastRevision_;
  LiveVideoFrame frame{descriptor, surface, revision};
  const LiveVideoRenderSnapshot snapshot{surface, revision};
  if (presentsByTime) {
    auto [timed, created] = timedFramesByInputID_.try_emplace(id);
    acceptance.startsPresentingByTime = created;
    timed->second.append({timing.presentationTime.nanoseconds(), timing.sequenceNumber, snapshot});
  } else {
    timedFramesByInputID_.erase(id);
  }
  if (auto it = latestFrameByInputID_.find(id); it != latestFrameByInputID_.end())
    it->second = frame;
  else
    latestFrameByInputID_.emplace(id, frame);
  if (auto it = snapshotsByInputID_.find(id); it != snapshotsByInputID_.end())
    it->second = snapshot;
  else
    snapshotsByInputID_.emplace(id, snapshot);
  setPendingLocked(id, std::move(frame));
  acceptance.needsInterfaceDelivery = !isInterfaceDeliveryScheduled_;
  isInterfaceDeliveryScheduled_ = true;
  return acceptance;
}

std::pair<std::optional<LiveVideoRenderSnapshot>,
          std::optional<LiveVideoRenderSnapshotStore::TimedFrames::Report>>
LiveVideoRenderSnapshotStore::surface(const Uuid& inputID, std::int64_t dueBy,
                                      std::uint64_t reportingAfter) {
  const auto latest = [&]() -> std::optional<LiveVideoRenderSnapshot> {
    const auto it = snapshotsByInputID_.find(inputID);
    if (it == snapshotsByInputID_.end()) return std::nullopt;
    return it->second;
  };
  const auto timed = timedFramesByInputID_.find(inputID);
  if (timed == timedFramesByInputID_.end()) return {latest(), std::nullopt};
  std::optional<LiveVideoRenderSnapshot> chosen = timed->second.frame(dueBy);
  const std::uint64_t now = hostClockNanoseconds();
  auto [start, created] = lastPresentationReportByInputID_.try_emplace(inputID, now);
  std::optional<TimedFrames::Report> report;
  if (!created && now - start->second >= reportingAfter) {
    report = timed->second.report;
    timed->second.report = {};
    start->second = now;
  }
  if (!chosen) chosen = latest();
  return {std::move(chosen), report};
}

void LiveVideoRenderSnapshotStore::removeSnapshot(const Uuid& inputID) {
  snapshotsByInputID_.erase(inputID);
  latestFrameByInputID_.erase(inputID);
  std::erase_if(pendingInterfaceFrames_, [&](const auto& entry) { return entry.first == inputID; });
  timedFramesByInputID_.erase(inputID);
}

bool LiveVideoRenderSnapshotStore::withdrawSnapshot(const Uuid& inputID) {
  snapshotsByInputID_.erase(inputID);
  latestFrameByInputID_.erase(inputID);
  timedFramesByInputID_.erase(inputID);
  setPendingLocked(inputID, std::nullopt);
  const bool schedule = !isInterfaceDeliveryScheduled_;
  isInterfaceDeliveryScheduled_ = true;
  return schedule;
}

std::optional<LiveVideoFrame> LiveVideoRenderSnapshotStore::latestFrame(const Uuid& inputID) {
  std::lock_guard guard(lock_);
  const auto it = latestFrameByInputID_.find(inputID);
  if (it == latestFrameByInputID_.end()) return std::nullopt;
  return it->second;
}

std::optional<LiveVideoRenderSnapshot> LiveVideoRenderSnapshotStore::snapshot(const Uuid& inputID) {
  std::lock_guard guard(lock_);
  const auto it = snapshotsByInputID_.find(inputID);
  if (it == snapshotsByInputID_.end()) return std::nullopt;
  return it->second;
}

void LiveVideoRenderSnapshotStore::takePendingInterfaceFrames(PendingFrames& into) {
  into.clear();
  std::lock_guard guard(lock_);
  // Both vectors keep their capacity: publishing allocates nothing in steady state.
  std::swap(into, pendingInterfaceFrames_);
  isInterfaceDeliveryScheduled_ = false;
}

LiveVideoFrameStore::LiveVideoFrameStore()
    // The reducers' status lines go to the show journal as notices.
    : noiseReduction_(InputNoiseReduction::make(
          TemporalNoiseFilterAvailability::isAvailable(),
          [](const std::string& line) { ShowJournal::record(JournalLevel::notice, line); })) {
  delivering_.reserve(64);
}

std::shared_ptr<LiveVideoFrameStore> LiveVideoFrameStore::make() {
  return std::shared_ptr<LiveVideoFrameStore>(new LiveVideoFrameStore());
}

bool LiveVideoFrameStore::publish(const TimestampedMediaSampleDescriptor& descriptor,
                                  const LiveVideoFrameSurface& surface, bool presentsByTime) {
  if (descriptor.streamKind == MediaStreamKind::audio) return false;
  LiveVideoRenderSnapshotStore::Acceptance acceptance;
  {
    std::lock_guard guard(renderSnapshots_.lock());
    acceptance = renderSnapshots_.accept(descriptor, surface, presentsByTime);
  }
  if (acceptance.startsPresentingByTime)
    VorlanticLog::video().default_("Program presents {} by its frames' time",
                                   descriptor.sourceID.string());
  if (acceptance.needsInterfaceDelivery) scheduleInterfaceDelivery();
  return acceptance.isAccepted;
}

void LiveVideoFrameStore::scheduleInterfaceDelivery() {
  MainQueue::shared().async([weak = weak_from_this()] {
    if (const auto store = weak.lock()) store->deliverPendingFramesToInterface();
  });
}

void LiveVideoFrameStore::withdrawFrame(const Uuid& inputID) {
  bool schedule = false;
  {
    std::lock_guard guard(renderSnapshots_.lock());
    schedule = renderSnapshots_.withdrawSnapshot(inputID);
  }
  if (schedule) scheduleInterfaceDelivery();
}

void LiveVideoFrameStore::removeFrame(const Uuid& inputID) {
  {
    std::lock_guard guard(renderSnapshots_.lock());
    renderSnapshots_.removeSnapshot(inputID);
  }
  if (const auto it = monitorSourcesByInputID_.find(inputID); it != monitorSourcesByInputID_.end())
    it->second->publish(std::nullopt);
}

VideoMonitorSource& LiveVideoFrameStore::monitorSource(const std::optional<Uuid>& inputID) {
  if (!inputID) return unassignedMonitorSource_;
  if (const auto it = monitorSourcesByInputID_.find(*inputID); it != monitorSourcesByInputID_.end())
    return *it->second;
  auto source = std::make_unique<VideoMonitorSource>(latestFrame(*inputID));
  return *monitorSourcesByInputID_.emplace(*inputID, std::move(source)).first->second;
}

void LiveVideoFrameStore::setPresentationHoldProvider(std::function<MediaDuration()> provider) {
  std::lock_guard guard(presentationHold_.lock);
  presentationHold_.provider = std::move(provider);
}

std::optional<LiveVideoRenderSnapshot> LiveVideoFrameStore::renderSnapshot(const Uuid& inputID,
                                                                           MediaTimestamp at) {
  std::function<MediaDuration()>* provider = nullptr;
  {
    // The provider is set once and never replaced while renders run; it is called
    // outside the lock.
    std::lock_guard guard(presentationHold_.lock);
    if (presentationHold_.provider) provider = &presentationHold_.provider;
  }
  const std::int64_t hold = provider ? (*provider)().nanoseconds() : 0;
  const auto dueBy = static_cast<std::int64_t>(static_cast<std::uint64_t>(at.nanoseconds()) -
                                               static_cast<std::uint64_t>(hold));
  std::pair<std::optional<LiveVideoRenderSnapshot>,
            std::optional<LiveVideoRenderSnapshotStore::TimedFrames::Report>>
      result;
  {
    std::lock_guard guard(renderSnapshots_.lock());
    result = renderSnapshots_.surface(inputID, dueBy,
                                      LiveVideoRenderSnapshotStore::reportingAfterNanoseconds);
  }
  if (const auto& report = result.second;
      report && (report->repeatedTicks > 0 || report->skippedFrames > 0))
    VorlanticLog::video().default_(
        "Program presentation of {}: {} repeated and {} skipped over {} ticks", inputID.string(),
        report->repeatedTicks, report->skippedFrames, report->ticks);
  return std::move(result.first);
}

std::optional<LiveVideoRenderSnapshot> LiveVideoFrameStore::snapshot(const Uuid& inputID) {
  return renderSnapshots_.snapshot(inputID);
}

std::optional<LiveVideoFrame> LiveVideoFrameStore::latestFrame(const Uuid& inputID) {
  return renderSnapshots_.latestFrame(inputID);
}

void LiveVideoFrameStore::deliverPendingFramesToInterface() {
  renderSnapshots_.takePendingInterfaceFrames(delivering_);
  for (auto& [id, frame] : delivering_) {
    const auto it = monitorSourcesByInputID_.find(id);
    if (it != monitorSourcesByInputID_.end()) it->second->publish(std::move(frame));
  }
  delivering_.clear();
}

}  // namespace vorlantic
