#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "audio/engine/live/live_audio_samples.h"
#include "audio/engine/live/media_audio_sample.h"
#include "platform/media_host_clock.h"
#include "platform/uuid.h"

namespace vorlantic {

// One block between its source's thread and the worker queue.
struct LiveAudioIngressRecord {
  enum class Kind : std::uint8_t { planar, media, device };
  Kind kind = Kind::planar;
  PlanarFloat32AudioBlock planar;
  MediaAudioSample media;
  DeviceAudioSample device;
  MediaTimestamp presentationTime;
  std::optional<std::int64_t> disciplinedFrameCount;
  const Uuid& sourceID() const noexcept {
    switch (kind) {
      case Kind::planar:
        return planar.descriptor.sourceID;
      case Kind::media:
        return media.descriptor.sourceID;
      case Kind::device:
        break;
    }
    return device.descriptor.sourceID;
  }
};

// A bounded multi-producer ring (sequence-numbered slots), drained on the worker
// queue. The ingress bound keeps fewer records in flight than it holds.
class LiveAudioIngressRing {
 public:
  static constexpr std::size_t capacity = 1024;
  LiveAudioIngressRing() {
    for (std::size_t i = 0; i < capacity; ++i) slots_[i].sequence.store(i);
  }
  bool push(LiveAudioIngressRecord&& record) noexcept {
    std::size_t position = tail_.load(std::memory_order_relaxed);
    for (;;) {
      Slot& slot = slots_[position % capacity];
      const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
      const auto difference =
          static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
      if (difference == 0) {
        if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          slot.record = std::move(record);
          slot.sequence.store(position + 1, std::memory_order_release);
          return true;
        }
      } else if (difference < 0) {
        return false;
      } else {
        position = tail_.load(std::memory_order_relaxed);
      }
    }
  }
  // The single consumer.
  bool pop(LiveAudioIngressRecord& record) noexcept {
    const std::size_t position = head_;
    Slot& slot = slots_[position % capacity];
    if (slot.sequence.load(std::memory_order_acquire) != position + 1) return false;
    record = std::move(slot.record);
    slot.sequence.store(position + capacity, std::memory_order_release);
    ++head_;
    return true;
  }

 private:
  struct Slot {
    std::atomic<std::size_t> sequence{0};
    LiveAudioIngressRecord record;
  };
  std::array<Slot, capacity> slots_;
  alignas(64) std::atomic<std::size_t> tail_{0};
  alignas(64) std::size_t head_ = 0;
};

}  // namespace vorlantic
