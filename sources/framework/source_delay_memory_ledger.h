#pragma once

// How many bytes every delay line of the process holds and how fast it takes them in,
// for the synchronisation-delay memory note and the journal heartbeat. It only records;
// it never refuses.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/uuid.h"

namespace vorlantic {

class SourceDelayMemoryLedger {
 public:
  struct Entry {
    std::int64_t bufferedBytes = 0;
    std::optional<double> bytesPerSecond;  // of the last completed window of at least 1 s

    bool operator==(const Entry&) const = default;
  };

  struct Tracking {
    Uuid inputID;
    Entry entry;
    std::uint64_t windowStartBytes = 0;
    std::uint64_t windowStartNanoseconds = 0;
  };

  static SourceDelayMemoryLedger& shared();

  SourceDelayMemoryLedger() = default;
  SourceDelayMemoryLedger(const SourceDelayMemoryLedger&) = delete;
  SourceDelayMemoryLedger& operator=(const SourceDelayMemoryLedger&) = delete;

  // From any thread. Allocates only for a key it has not seen.
  void record(const Uuid& ledgerKey, const Uuid& inputID, std::int64_t bufferedBytes,
              std::uint64_t enqueuedBytes, std::uint64_t uptimeNanoseconds);
  void remove(const Uuid& ledgerKey);

  // Per input: bytes summed over its delay lines (saturating), rates summed over those
  // lines that have one.
  std::map<Uuid, Entry> snapshot() const;

 private:
  mutable std::mutex lock_;
  std::unordered_map<Uuid, Tracking> tracking_;
};

}  // namespace vorlantic
