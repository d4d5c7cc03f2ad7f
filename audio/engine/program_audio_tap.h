#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "audio/program_audio_queue.h"
#include "model/audio/audio_mix.h"
#include "platform/error.h"
#include "platform/uuid.h"

namespace vorlantic {

// The queues of one mix as the render pass takes them for one quantum: a fixed number
// of references in storage its owner keeps, so that taking them never allocates.
class ProgramAudioQueueList {
 public:
  static constexpr std::size_t capacity = 32;

  ProgramAudioQueueList() = default;
  ProgramAudioQueueList(const ProgramAudioQueueList&) = delete;
  ProgramAudioQueueList& operator=(const ProgramAudioQueueList&) = delete;

  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  ProgramAudioQueue& operator[](std::size_t i) const noexcept { return *queues_[i]; }
  // Drops the references. The tap keeps a reference of its own to every queue it has
  // handed out until it releases it off the real-time thread, so this never frees one.
  void clear() noexcept;

 private:
  friend class ProgramAudioTap;
  std::array<std::shared_ptr<ProgramAudioQueue>, capacity> queues_;
  std::size_t count_ = 0;
};

// Hands every rendered quantum of every mix to the outputs that want it: each output
// registers one queue for one mix; the render pass writes each quantum into all queues
// of its mix. The lock is held only to change registrations and to take one mix's
// queues, never while samples are copied.
class ProgramAudioTap {
 public:
  struct Registration {
    AudioMix mix = AudioMix::master;
    std::shared_ptr<ProgramAudioQueue> queue;
  };

  ProgramAudioTap() = default;
  ProgramAudioTap(const ProgramAudioTap&) = delete;
  ProgramAudioTap& operator=(const ProgramAudioTap&) = delete;

  // Any thread. Replaces the registration of the same sink. Throws Error when the mix
  // already has as many queues as one quantum can take.
  void register_(const Uuid& sinkID, AudioMix mix, std::shared_ptr<ProgramAudioQueue> queue);
  // Any thread; nothing when the sink is not registered.
  void unregister(const Uuid& sinkID);

  // The render pass, once per mix per quantum: copies the current queues of the mix into
  // `into` (replacing what it held). Never allocates or frees a queue.
  void queues(AudioMix mix, ProgramAudioQueueList& into) const noexcept;
  // One quantum of one mix into every queue of `queues`, as many frames as the shorter
  // side has.
  static void write(const ProgramAudioQueueList& queues, std::span<const float> left,
                    std::span<const float> right, std::int64_t startFrame,
                    bool isDiscontinuous) noexcept;

  // Frees the queues that are no longer registered and that no render pass still holds.
  // Off the real-time thread; registering and unregistering do it too.
  void releaseRetiredQueues();

 private:
  void rebuildAttachedQueuesLocked();
  void retireLocked(std::shared_ptr<ProgramAudioQueue> queue);
  void releaseRetiredQueuesLocked(std::vector<std::shared_ptr<ProgramAudioQueue>>& released);

  mutable std::mutex lock_;
  std::map<Uuid, Registration> registrationsBySinkID_;
  std::array<std::vector<std::shared_ptr<ProgramAudioQueue>>, audioMixCount> attachedQueues_;
  // Unregistered queues kept until no list taken by a render pass holds them.
  std::vector<std::shared_ptr<ProgramAudioQueue>> retired_;
};

}  // namespace vorlantic
