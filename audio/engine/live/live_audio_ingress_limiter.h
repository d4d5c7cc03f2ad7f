#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/uuid.h"

namespace vorlantic {

// The in-flight counts of the sources in a fixed table, so admission and completion
// never allocate. A source without blocks in flight has no entry.
struct LiveAudioIngressLimiter {
  static constexpr int maximumPerSource = 64;
  static constexpr int maximumTotal = 640;
  struct Entry {
    Uuid sourceID;
    int count = 0;
  };
  std::array<Entry, maximumTotal> entries{};
  std::size_t entryCount = 0;
  int totalInFlight = 0;
  std::uint64_t droppedBlockCount = 0;

  bool admit(const Uuid& sourceID) noexcept {
    Entry* entry = find(sourceID);
    if (totalInFlight >= maximumTotal || (entry != nullptr && entry->count >= maximumPerSource)) {
      ++droppedBlockCount;
      return false;
    }
    if (entry == nullptr) {
      entry = &entries[entryCount++];
      *entry = Entry{sourceID, 0};
    }
    ++entry->count;
    ++totalInFlight;
    return true;
  }
  void complete(const Uuid& sourceID) noexcept {
    Entry* entry = find(sourceID);
    if (entry == nullptr) return;
    --totalInFlight;
    if (--entry->count == 0) *entry = entries[--entryCount];
  }
  Entry* find(const Uuid& sourceID) noexcept {
    for (std::size_t i = 0; i < entryCount; ++i)
      if (entries[i].sourceID == sourceID) return &entries[i];
    return nullptr;
  }
};

}  // namespace vorlantic
