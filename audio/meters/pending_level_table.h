#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "audio/meters/input_audio_activity_level.h"
#include "platform/uuid.h"

namespace vorlantic::audio {

// Levels by input, in storage fixed at construction: an open-addressed table with twice
// as many slots as inputs it takes, so that finding an input never allocates and probes
// stay short. Emptied only as a whole, so it needs no tombstones.
template <std::size_t Capacity>
class PendingLevelTable {
 public:
  static_assert((Capacity & (Capacity - 1)) == 0, "a power of two");
  static constexpr std::size_t capacity = Capacity;

  PendingLevelTable() : slots_(2 * Capacity) { used_.reserve(Capacity); }

  // The level kept for the input, made zero when new; none when the table is full.
  InputAudioActivityLevel* find(const Uuid& id, bool& isNew) noexcept {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(id) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.used) {
        if (slot.id == id) {
          isNew = false;
          return &slot.level;
        }
        continue;
      }
      if (used_.size() == Capacity) return nullptr;
      slot.used = true;
      slot.id = id;
      slot.level = {};
      used_.push_back(static_cast<std::uint32_t>(i));
      isNew = true;
      return &slot.level;
    }
  }

  std::size_t size() const noexcept { return used_.size(); }

  // Moves every level into `out` (which must have room for Capacity) in the order they
  // came, leaving the table empty.
  void takeAll(std::vector<std::pair<Uuid, InputAudioActivityLevel>>& out) noexcept {
    for (const std::uint32_t i : used_) {
      Slot& slot = slots_[i];
      out.emplace_back(slot.id, slot.level);
      slot.used = false;
    }
    used_.clear();
  }

 private:
  struct Slot {
    Uuid id;
    InputAudioActivityLevel level;
    bool used = false;
  };

  static std::size_t hash(const Uuid& id) noexcept {
    std::uint64_t a, b;
    std::memcpy(&a, id.bytes().data(), 8);
    std::memcpy(&b, id.bytes().data() + 8, 8);
    std::uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull));
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h);
  }

  std::vector<Slot> slots_;
  std::vector<std::uint32_t> used_;
};

}  // namespace vorlantic::audio
