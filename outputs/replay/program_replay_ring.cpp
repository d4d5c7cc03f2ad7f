#include "outputs/replay/program_replay_ring.h"

#include <algorithm>
#include <limits>

namespace vorlantic {

namespace replay_ring {

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
__extension__ typedef __int128 Wide;

// Rounding half up without overflow: whole seconds first, then the rest.
std::int64_t frameAt(std::int64_t nanoseconds, std::int64_t rate) {
  std::int64_t seconds = nanoseconds / nanosecondsPerSecond;
  std::int64_t remainder = nanoseconds % nanosecondsPerSecond;
  if (remainder < 0) {
    remainder += nanosecondsPerSecond;
    seconds -= 1;
  }
  return seconds * rate + (remainder * rate + nanosecondsPerSecond / 2) / nanosecondsPerSecond;
}

}  // namespace replay_ring

// ---- groups of pictures

std::int64_t ReplayGOPSegment::nanoseconds(const MediaTime& time) {
  if (!time.isValid() || time.timescale <= 0) return 0;
  const replay_ring::Wide scaled =
      static_cast<replay_ring::Wide>(time.value) * replay_ring::nanosecondsPerSecond;
  const replay_ring::Wide half = time.timescale / 2;
  const replay_ring::Wide rounded =
      scaled >= 0 ? (scaled + half) / time.timescale : -((-scaled + half) / time.timescale);
  if (rounded > std::numeric_limits<std::int64_t>::max())
    return std::numeric_limits<std::int64_t>::max();
  if (rounded < std::numeric_limits<std::int64_t>::min())
    return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

std::optional<ReplayGOPSegment> ReplayGOPSegment::make(ReplayVideoSample keyframe,
                                                       std::uint32_t codecType, std::int64_t width,
                                                       std::int64_t height) {
  if (!keyframe) return std::nullopt;
  const bool needsRecord =
      codecType == fourCharacterCode("avc1") || codecType == fourCharacterCode("hvc1");
  if (needsRecord && !keyframe->parameterSets) return std::nullopt;
  auto format = std::make_shared<ReplayVideoFormat>();
  format->codecType = codecType;
  format->width = width;
  format->height = height;
  if (keyframe->parameterSets) format->decoderConfiguration = *keyframe->parameterSets;
  ReplayGOPSegment segment;
  segment.formatDescription = std::move(format);
  segment.startNanoseconds = nanoseconds(keyframe->presentationTime);
  segment.endNanoseconds = segment.startNanoseconds;
  segment.append(std::move(keyframe));
  return segment;
}

void ReplayGOPSegment::append(ReplayVideoSample sample) {
  byteCount += static_cast<std::int64_t>(sample->data.size());
  endNanoseconds = nanoseconds(sample->presentationTime) + nanoseconds(sample->duration);
  samples.push_back(std::move(sample));
}

// ---- sound

ReplayPCMRing::ReplayPCMRing(std::int64_t sampleRate, std::int64_t durationSeconds)
    : sampleRate_(std::max<std::int64_t>(1, sampleRate)),
      capacityFrames_(
          std::max<std::int64_t>(1, sampleRate_ * std::max<std::int64_t>(1, durationSeconds))),
      left_(static_cast<std::size_t>(capacityFrames_), 0.0f),
      right_(static_cast<std::size_t>(capacityFrames_), 0.0f) {}

std::size_t ReplayPCMRing::slot(std::int64_t frame) const noexcept {
  std::int64_t index = frame % capacityFrames_;
  if (index < 0) index += capacityFrames_;
  return static_cast<std::size_t>(index);
}

void ReplayPCMRing::zero(std::int64_t from, std::int64_t to) noexcept {
  if (to < from) return;
  const std::int64_t count = std::min(capacityFrames_, to - from);
  for (std::int64_t frame = to - 1; frame >= to - count; --frame) {
    left_[slot(frame)] = 0.0f;
    right_[slot(frame)] = 0.0f;
  }
}

void ReplayPCMRing::write(std::int64_t startFrame, std::int64_t frameCount,
                          std::span<const float> left, std::span<const float> right) noexcept {
  if (frameCount <= 0) return;
  if (!hasContent_) {
    oldestFrame_ = startFrame;
    newestFrame_ = startFrame;
    hasContent_ = true;
  } else if (startFrame > newestFrame_) {
    zero(newestFrame_, startFrame);
  }
  for (std::int64_t i = 0; i < frameCount; ++i) {
    const std::size_t at = slot(startFrame + i);
    const auto index = static_cast<std::size_t>(i);
    left_[at] = index < left.size() ? left[index] : 0.0f;
    right_[at] = index < right.size() ? right[index] : 0.0f;
  }
  newestFrame_ = std::max(newestFrame_, startFrame + frameCount);
  oldestFrame_ = std::max(oldestFrame_, newestFrame_ - capacityFrames_);
}

std::optional<ReplayPCMCut> ReplayPCMRing::read(std::int64_t from, std::int64_t to) const {
  if (!hasContent_ || from >= to) return std::nullopt;
  const std::int64_t first = std::max(from, oldestFrame_);
  const std::int64_t last = std::min(newestFrame_, to);
  if (first >= last) return std::nullopt;
  ReplayPCMCut cut;
  cut.startFrame = first;
  const auto count = static_cast<std::size_t>(last - first);
  cut.left.resize(count);
  cut.right.resize(count);
  // The held stretch lies in at most two runs of slots: to the end of the planes, then on
  // from their start.
  const std::size_t begin = slot(first);
  const std::size_t firstRun = std::min(count, static_cast<std::size_t>(capacityFrames_) - begin);
  std::copy_n(left_.begin() + static_cast<std::ptrdiff_t>(begin), firstRun, cut.left.begin());
  std::copy_n(right_.begin() + static_cast<std::ptrdiff_t>(begin), firstRun, cut.right.begin());
  std::copy_n(left_.begin(), count - firstRun,
              cut.left.begin() + static_cast<std::ptrdiff_t>(firstRun));
  std::copy_n(right_.begin(), count - firstRun,
              cut.right.begin() + static_cast<std::ptrdiff_t>(firstRun));
  cut.missingLeadingFrames = first - from;
  cut.missingTrailingFrames = to - last;
  return cut;
}

void ReplayPCMRing::reset() {
  oldestFrame_ = 0;
  newestFrame_ = 0;
  hasContent_ = false;
  std::fill(left_.begin(), left_.end(), 0.0f);
  std::fill(right_.begin(), right_.end(), 0.0f);
}

// ---- the ring

ProgramReplayRing::ProgramReplayRing(std::int64_t durationSeconds, std::int64_t maximumByteCount,
                                     std::int64_t sampleRate)
    : audio_(sampleRate, std::max<std::int64_t>(1, durationSeconds)),
      durationSeconds_(std::max<std::int64_t>(1, durationSeconds)),
      maximumByteCount_(maximumByteCount) {}

void ProgramReplayRing::appendVideo(ReplayVideoSample sample, std::uint32_t codecType,
                                    std::int64_t width, std::int64_t height) {
  if (!sample) return;
  std::lock_guard guard(lock_);
  std::int64_t growth = 0;
  if (ReplayGOPSegment::isKeyframe(*sample)) {
    auto segment = ReplayGOPSegment::make(std::move(sample), codecType, width, height);
    if (!segment) return;
    growth = segment->byteCount;
    segments_.push_back(std::move(*segment));
  } else {
    if (head_ >= segments_.size()) return;
    ReplayGOPSegment& newest = segments_.back();
    const std::int64_t before = newest.byteCount;
    newest.append(std::move(sample));
    growth = newest.byteCount - before;
  }
  heldByteCount_ += growth;
  evictLocked();
}

void ProgramReplayRing::evictLocked() {
  const std::int64_t limit = durationSeconds_ * replay_ring::nanosecondsPerSecond;
  while (segments_.size() - head_ >= 2) {
    const std::int64_t span = segments_.back().endNanoseconds - segments_[head_].startNanoseconds;
    if (span <= limit && heldByteCount_ <= maximumByteCount_) break;
    ReplayGOPSegment& oldest = segments_[head_];
    heldByteCount_ -= oldest.byteCount;
    std::vector<ReplayVideoSample>().swap(oldest.samples);
    oldest.formatDescription.reset();
    ++head_;
    counters_.isFull = true;
  }
  if (head_ >= 1 && head_ >= segments_.size() - head_) {
    segments_.erase(segments_.begin(), segments_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

void ProgramReplayRing::reset() {
  std::lock_guard guard(lock_);
  segments_.clear();
  head_ = 0;
  heldByteCount_ = 0;
  counters_.isFull = false;
  audio_.reset();
  counters_.resetCount += 1;
}

double ProgramReplayRing::heldSecondsLocked() const {
  if (head_ >= segments_.size()) return 0;
  return static_cast<double>(segments_.back().endNanoseconds - segments_[head_].startNanoseconds) /
         1e9;
}

ProgramReplayRingStatistics ProgramReplayRing::statisticsLocked() const {
  ProgramReplayRingStatistics statistics = counters_;
  statistics.heldSeconds = heldSecondsLocked();
  statistics.heldByteCount = heldByteCount_;
  statistics.segmentCount = static_cast<std::int64_t>(segments_.size() - head_);
  return statistics;
}

std::optional<ReplayClipCut> ProgramReplayRing::cut(double lastSeconds) {
  std::lock_guard guard(lock_);
  if (head_ >= segments_.size()) return std::nullopt;
  const auto want = static_cast<std::int64_t>(lastSeconds * 1e9);
  const std::int64_t end = segments_.back().endNanoseconds;
  std::size_t first = head_;
  for (std::size_t index = segments_.size(); index-- > head_;) {
    if (segments_[index].startNanoseconds <= end - want) {
      first = index;
      break;
    }
  }
  ReplayClipCut cut;
  std::size_t count = 0;
  for (std::size_t index = first; index < segments_.size(); ++index)
    count += segments_[index].samples.size();
  cut.samples.reserve(count);
  for (std::size_t index = first; index < segments_.size(); ++index)
    cut.samples.insert(cut.samples.end(), segments_[index].samples.begin(),
                       segments_[index].samples.end());
  if (cut.samples.empty()) return std::nullopt;
  cut.startNanoseconds = segments_[first].startNanoseconds;
  cut.endNanoseconds = end;
  cut.formatDescription = segments_[first].formatDescription;
  const std::int64_t rate = std::max<std::int64_t>(1, audio_.sampleRate());
  cut.audio = audio_.read(replay_ring::frameAt(cut.startNanoseconds, rate),
                          replay_ring::frameAt(end, rate));
  cut.shortfallSeconds =
      std::max(0.0, static_cast<double>(want - (end - cut.startNanoseconds)) / 1e9);
  return cut;
}

}  // namespace vorlantic
