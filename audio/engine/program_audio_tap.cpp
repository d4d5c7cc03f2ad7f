#include "audio/engine/program_audio_tap.h"

#include <fmt/format.h>
#include <algorithm>
#include <utility>

namespace vorlantic {

void ProgramAudioQueueList::clear() noexcept {
  for (std::size_t i = 0; i < count_; ++i) queues_[i].reset();
  count_ = 0;
}

void ProgramAudioTap::register_(const Uuid& sinkID, AudioMix mix,
                                std::shared_ptr<ProgramAudioQueue> queue) {
  std::vector<std::shared_ptr<ProgramAudioQueue>> released;
  {
    std::lock_guard guard(lock_);
    const auto existing = registrationsBySinkID_.find(sinkID);
    const bool sameMix = existing != registrationsBySinkID_.end() && existing->second.mix == mix;
    if (!sameMix && attachedQueues_[index(mix)].size() >= ProgramAudioQueueList::capacity)
      throw Error(fmt::format("The {} mix cannot take more than {} outputs.", label(mix),
                              ProgramAudioQueueList::capacity));
    if (existing != registrationsBySinkID_.end()) {
      retireLocked(std::move(existing->second.queue));
      existing->second = Registration{mix, std::move(queue)};
    } else {
      registrationsBySinkID_.emplace(sinkID, Registration{mix, std::move(queue)});
    }
    rebuildAttachedQueuesLocked();
    releaseRetiredQueuesLocked(released);
  }
}

void ProgramAudioTap::unregister(const Uuid& sinkID) {
  std::vector<std::shared_ptr<ProgramAudioQueue>> released;
  {
    std::lock_guard guard(lock_);
    const auto existing = registrationsBySinkID_.find(sinkID);
    if (existing != registrationsBySinkID_.end()) {
      retireLocked(std::move(existing->second.queue));
      registrationsBySinkID_.erase(existing);
      rebuildAttachedQueuesLocked();
    }
    releaseRetiredQueuesLocked(released);
  }
}

void ProgramAudioTap::rebuildAttachedQueuesLocked() {
  std::array<std::vector<std::shared_ptr<ProgramAudioQueue>>, audioMixCount> rebuilt;
  for (const auto& [sinkID, registration] : registrationsBySinkID_)
    rebuilt[index(registration.mix)].push_back(registration.queue);
  attachedQueues_ = std::move(rebuilt);
}

void ProgramAudioTap::retireLocked(std::shared_ptr<ProgramAudioQueue> queue) {
  if (queue) retired_.push_back(std::move(queue));
}

void ProgramAudioTap::releaseRetiredQueuesLocked(
    std::vector<std::shared_ptr<ProgramAudioQueue>>& released) {
  // A queue is no longer reachable from the attached arrays, so only lists already
  // taken can still hold it; once the retired entry is its only owner it is ours to
  // free. The caller frees them after the lock is released.
  auto unused = std::stable_partition(retired_.begin(), retired_.end(),
                                      [](const auto& queue) { return queue.use_count() > 1; });
  std::move(unused, retired_.end(), std::back_inserter(released));
  retired_.erase(unused, retired_.end());
}

void ProgramAudioTap::releaseRetiredQueues() {
  std::vector<std::shared_ptr<ProgramAudioQueue>> released;
  std::lock_guard guard(lock_);
  releaseRetiredQueuesLocked(released);
}

void ProgramAudioTap::queues(AudioMix mix, ProgramAudioQueueList& into) const noexcept {
  std::lock_guard guard(lock_);
  const auto& attached = attachedQueues_[index(mix)];
  const std::size_t count = std::min(attached.size(), ProgramAudioQueueList::capacity);
  // Copy first, then drop what the list held beyond: every reference it held is also
  // held by the tap (attached or retired), so nothing is freed here.
  for (std::size_t i = 0; i < count; ++i) into.queues_[i] = attached[i];
  for (std::size_t i = count; i < into.count_; ++i) into.queues_[i].reset();
  into.count_ = count;
}

void ProgramAudioTap::write(const ProgramAudioQueueList& queues, std::span<const float> left,
                            std::span<const float> right, std::int64_t startFrame,
                            bool isDiscontinuous) noexcept {
  const std::size_t frames = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < queues.size(); ++i)
    queues[i].enqueue(left.first(frames), right.first(frames), startFrame, isDiscontinuous);
}

}  // namespace vorlantic
