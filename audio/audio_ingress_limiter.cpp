#include "audio/audio_ingress_limiter.h"

namespace vorlantic::audio {

bool AudioIngressLimiter::admit(const Uuid& sourceID) {
  bool refused = totalInFlight >= maximumTotal;
  const auto entry = inFlightBySource.find(sourceID);
  if (!refused) {
    refused =
        entry != inFlightBySource.end() ? entry->second >= maximumPerSource : maximumPerSource < 1;
  }
  if (refused) {
    ++droppedBlockCount;
    return false;
  }
  if (entry != inFlightBySource.end()) {
    ++entry->second;
  } else {
    inFlightBySource.emplace(sourceID, 1);
  }
  ++totalInFlight;
  return true;
}

void AudioIngressLimiter::complete(const Uuid& sourceID) {
  const auto entry = inFlightBySource.find(sourceID);
  if (entry == inFlightBySource.end() || entry->second < 1) return;
  if (entry->second == 1) {
    inFlightBySource.erase(entry);
  } else {
    --entry->second;
  }
  --totalInFlight;
}

}  // namespace vorlantic::audio
