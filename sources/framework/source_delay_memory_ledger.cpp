#include "sources/framework/source_delay_memory_ledger.h"

#include <limits>
#include <vector>

namespace vorlantic {

SourceDelayMemoryLedger& SourceDelayMemoryLedger::shared() {
  // Never destroyed: delay lines on other threads may report during exit.
  static SourceDelayMemoryLedger* const ledger = new SourceDelayMemoryLedger();
  return *ledger;
}

void SourceDelayMemoryLedger::record(const Uuid& ledgerKey, const Uuid& inputID,
                                     std::int64_t bufferedBytes, std::uint64_t enqueuedBytes,
                                     std::uint64_t uptimeNanoseconds) {
  std::lock_guard guard(lock_);
  auto found = tracking_.find(ledgerKey);
  if (found == tracking_.end()) {
    tracking_.emplace(ledgerKey, Tracking{inputID, Entry{bufferedBytes, std::nullopt},
                                          enqueuedBytes, uptimeNanoseconds});
    return;
  }
  Tracking& tracking = found->second;
  tracking.entry.bufferedBytes = bufferedBytes;
  const std::uint64_t elapsed = uptimeNanoseconds - tracking.windowStartNanoseconds;
  if (elapsed >= 1'000'000'000ull && enqueuedBytes >= tracking.windowStartBytes) {
    tracking.entry.bytesPerSecond = static_cast<double>(enqueuedBytes - tracking.windowStartBytes) *
                                    1e9 / static_cast<double>(elapsed);
    tracking.windowStartBytes = enqueuedBytes;
    tracking.windowStartNanoseconds = uptimeNanoseconds;
  }
}

void SourceDelayMemoryLedger::remove(const Uuid& ledgerKey) {
  std::lock_guard guard(lock_);
  tracking_.erase(ledgerKey);
}

std::map<Uuid, SourceDelayMemoryLedger::Entry> SourceDelayMemoryLedger::snapshot() const {
  std::vector<Tracking> copies;
  {
    std::lock_guard guard(lock_);
    copies.reserve(tracking_.size());
    for (const auto& [key, tracking] : tracking_) copies.push_back(tracking);
  }
  std::map<Uuid, Entry> result;
  for (const Tracking& tracking : copies) {
    Entry& entry = result[tracking.inputID];
    if (__builtin_add_overflow(entry.bufferedBytes, tracking.entry.bufferedBytes,
                               &entry.bufferedBytes))
      entry.bufferedBytes = std::numeric_limits<std::int64_t>::max();
    if (tracking.entry.bytesPerSecond)
      entry.bytesPerSecond = entry.bytesPerSecond.value_or(0) + *tracking.entry.bytesPerSecond;
  }
  return result;
}

}  // namespace vorlantic
