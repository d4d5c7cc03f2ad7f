#pragma once

#include <cstdint>
#include <unordered_map>

#include "platform/uuid.h"

namespace vorlantic::audio {

// The admission count in front of the live audio worker: a source that floods the worker,
// or all sources together, has its surplus blocks dropped and counted instead of queued
// without bound. Every admitted block must be completed, also when its processing fails.
// Not synchronised: its owner guards it. For normal threads: a source's first admission
// allocates its entry.
struct AudioIngressLimiter {
  // The live audio worker's bounds.
  static constexpr int workerMaximumPerSource = 64;
  static constexpr int workerMaximumTotal = 640;

  int maximumPerSource = workerMaximumPerSource;
  int maximumTotal = workerMaximumTotal;
  // A source without blocks in flight has no entry.
  std::unordered_map<Uuid, int> inFlightBySource;
  int totalInFlight = 0;
  std::uint64_t droppedBlockCount = 0;

  bool operator==(const AudioIngressLimiter&) const = default;

  // Whether a new block of the source may enter; a refusal is counted.
  bool admit(const Uuid& sourceID);
  // One admitted block of the source has left; ignored without a matching admission.
  void complete(const Uuid& sourceID);
};

}  // namespace vorlantic::audio
