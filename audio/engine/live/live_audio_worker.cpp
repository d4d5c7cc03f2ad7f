#include "audio/engine/live/live_audio_worker.h"

#include <algorithm>
#include <limits>

#include "audio/engine/live/live_audio_output_error.h"
#include "audio/engine/live/wide_integer.h"

namespace vorlantic {

namespace {

using wide::Wide;

constexpr Wide largestFrameCount = std::numeric_limits<std::int64_t>::max();

[[noreturn]] void invalidPlayout() {
  throw LiveAudioOutputError(LiveAudioOutputError::Kind::invalidPlayoutConfiguration);
}

std::int64_t checked(Wide value) {
  if (value < 0 || value > largestFrameCount) invalidPlayout();
  return static_cast<std::int64_t>(value);
}

// ⌈rate × milliseconds / 1000⌉, at least 1.
std::int64_t framesForMilliseconds(std::int64_t rate, std::int64_t milliseconds) {
  const Wide product = Wide{rate} * Wide{milliseconds};
  return std::max<std::int64_t>(1, checked((product + 999) / 1000));
}

}  // namespace

std::int64_t LiveAudioWorker::timelineCapacityFrameCount(std::int64_t playoutFrameCount,
                                                         std::int64_t sampleRate) {
  if (sampleRate < 1 || playoutFrameCount < 0) invalidPlayout();
  const std::int64_t playoutMilliseconds =
      checked(Wide{playoutFrameCount} * 1000 / Wide{sampleRate});
  if (playoutMilliseconds > std::numeric_limits<std::int64_t>::max() - 100) invalidPlayout();
  const Wide capacity = Wide{framesForMilliseconds(sampleRate, 10)} +
                        Wide{framesForMilliseconds(sampleRate, playoutMilliseconds + 100)} + 49'152;
  return std::max(checked(capacity), checked(Wide{playoutFrameCount} * 4));
}

std::int64_t LiveAudioWorker::timelineCapacityNanoseconds(std::int64_t capacityFrameCount,
                                                          std::int64_t sampleRate) {
  if (sampleRate < 1 || capacityFrameCount < 0) invalidPlayout();
  return checked(Wide{capacityFrameCount} * 1'000'000'000 / Wide{sampleRate});
}

}  // namespace vorlantic
