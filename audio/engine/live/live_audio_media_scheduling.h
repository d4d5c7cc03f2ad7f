#pragma once

// What the capture sessions read of the live audio output controller when they place a
// block: the mix grace, the media scheduling lead, how far ahead the mix timeline holds
// sound, and the input's placement restart generation. The controller answers all four
// under its media scheduling lock, held only for those reads; sessions call it from their
// delay-line queues.

#include <cstdint>

#include "platform/uuid.h"

namespace vorlantic {

struct LiveAudioMediaSchedulingValues {
  std::int64_t mixGraceMilliseconds = 0;
  std::int64_t mediaSchedulingLeadNanoseconds = 0;
  // 0 or less when unknown.
  std::int64_t timelineCapacityNanoseconds = 0;
  // 0 for an input that was never restarted.
  std::uint64_t placementRestartGeneration = 0;

  bool operator==(const LiveAudioMediaSchedulingValues&) const = default;
};

class LiveAudioMediaScheduling {
 public:
  virtual ~LiveAudioMediaScheduling() = default;
  // Must not allocate: the sessions call it for every block.
  virtual LiveAudioMediaSchedulingValues mediaSchedulingValues(const Uuid& inputID) const = 0;
};

}  // namespace vorlantic
