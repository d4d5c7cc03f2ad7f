#include "audio/engine/vst3/live_audio_vst3_mix_processor.h"

#include <algorithm>

#include "audio/engine/live/live_audio_source_lanes.h"

namespace vorlantic {

LiveAudioVST3MixProcessor::LiveAudioVST3MixProcessor(
    std::vector<std::shared_ptr<LiveAudioVST3Processing>> processors,
    std::int64_t busAlignmentFrameCount, std::int64_t masterLatencyFrameCount,
    LiveAudioSourceLanes* lanes)
    : processors_(std::move(processors)), lanes_(lanes) {
  if (processors_.size() > LiveAudioMixPlanes::maximumMixCount)
    processors_.resize(LiveAudioMixPlanes::maximumMixCount);
  if (processors_.empty()) return;
  alignments_.resize(processors_.size());
  afterMaster_.resize(processors_.size());
  for (std::size_t mix = 0; mix < processors_.size(); ++mix) {
    const bool aligned = mix == 0 || !processors_[mix];
    if (aligned && busAlignmentFrameCount >= 1)
      alignments_[mix] = std::make_unique<StereoLatencyCompensator>(busAlignmentFrameCount,
                                                                    busAlignmentFrameCount);
    if (mix >= 1 && masterLatencyFrameCount >= 1)
      afterMaster_[mix] = std::make_unique<StereoLatencyCompensator>(masterLatencyFrameCount,
                                                                     masterLatencyFrameCount);
  }
}

void LiveAudioVST3MixProcessor::retime(std::int64_t busAlignmentFrameCount,
                                       std::int64_t masterLatencyFrameCount) noexcept {
  for (auto& compensator : alignments_)
    if (compensator) compensator->setDelayFrameCount(busAlignmentFrameCount);
  for (auto& compensator : afterMaster_)
    if (compensator) compensator->setDelayFrameCount(masterLatencyFrameCount);
}

void LiveAudioVST3MixProcessor::processBuses(const LiveAudioMixPlanes& planes,
                                             std::int64_t continuousSampleTime,
                                             bool isDiscontinuous) noexcept {
  if (processors_.empty()) return;
  const auto mixCount = std::min<std::size_t>(
      static_cast<std::size_t>(std::max<std::int64_t>(0, planes.mixCount)), processors_.size());
  if (isDiscontinuous) {
    for (auto& processor : processors_)
      if (processor) processor->resetProcessing();
    for (auto& compensator : alignments_)
      if (compensator) compensator->reset();
    for (auto& compensator : afterMaster_)
      if (compensator) compensator->reset();
  }
  for (std::size_t mix = 0; mix < mixCount; ++mix)
    if (alignments_[mix])
      alignments_[mix]->process(planes.left(mix), planes.right(mix), planes.frameCount);

  std::size_t count = 0;
  for (std::size_t mix = 1; mix < mixCount; ++mix) {
    if (!processors_[mix]) continue;
    work_[count++] = MixChainWork{processors_[mix].get(), planes.left(mix), planes.right(mix),
                                  planes.frameCount, continuousSampleTime};
  }
  if (count == 0) return;
  if (count >= 2 && lanes_ != nullptr) {
    std::array<LiveAudioLaneTask, LiveAudioMixPlanes::maximumMixCount> tasks{};
    for (std::size_t i = 0; i < count; ++i) tasks[i] = LiveAudioLaneTask::of(work_[i]);
    lanes_->runTogether(std::span<const LiveAudioLaneTask>(tasks.data(), count));
    return;
  }
  for (std::size_t i = 0; i < count; ++i) work_[i]();
}

void LiveAudioVST3MixProcessor::processMaster(const LiveAudioMixPlanes& planes,
                                              std::int64_t continuousSampleTime) noexcept {
  if (processors_.empty() || planes.mixCount < 1 || !processors_[0]) return;
  processors_[0]->process(planes.left(0), planes.right(0), planes.frameCount, continuousSampleTime);
  const auto mixCount =
      std::min<std::size_t>(static_cast<std::size_t>(planes.mixCount), processors_.size());
  for (std::size_t mix = 1; mix < mixCount; ++mix)
    if (afterMaster_[mix])
      afterMaster_[mix]->process(planes.left(mix), planes.right(mix), planes.frameCount);
}

}  // namespace vorlantic
