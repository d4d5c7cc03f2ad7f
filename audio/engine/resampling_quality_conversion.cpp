#include "audio/engine/resampling_quality_conversion.h"

namespace vorlantic {

audio::VorlanticAudioResamplerQuality resamplerQuality(AudioResamplingQuality quality) {
  using audio::VorlanticAudioResamplerQuality;
  switch (quality) {
    case AudioResamplingQuality::efficient:
      return VorlanticAudioResamplerQuality::efficient;
    case AudioResamplingQuality::balancedLive:
      return VorlanticAudioResamplerQuality::balancedLive;
    case AudioResamplingQuality::highQuality:
      return VorlanticAudioResamplerQuality::highQuality;
  }
  return static_cast<VorlanticAudioResamplerQuality>(static_cast<int>(quality));
}

}  // namespace vorlantic
