#pragma once

#include <cstdint>

namespace vorlantic {

// The live audio worker: mixes every source on its own queue. For now only the sizing of
// its mix timeline.
class LiveAudioWorker {
 public:
  // Frames the mix timeline holds for a playout buffer at a sample rate: a quantum, the
  // playout plus 100 ms, and 49 152 frames of room, or four playouts when that is more.
  // Throws LiveAudioOutputError::invalidPlayoutConfiguration when a step overflows, the
  // rate is below 1 or the playout is negative.
  static std::int64_t timelineCapacityFrameCount(std::int64_t playoutFrameCount,
                                                 std::int64_t sampleRate);
  // That capacity in nanoseconds (integer division), which bounds how far ahead sources
  // place their sound. Throws as above.
  static std::int64_t timelineCapacityNanoseconds(std::int64_t capacityFrameCount,
                                                  std::int64_t sampleRate);
};

}  // namespace vorlantic
