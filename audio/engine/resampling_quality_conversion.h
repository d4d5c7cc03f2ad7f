#pragma once

#include "audio/vorlantic_audio_resampler.h"
#include "model/audio/audio_resampling_quality.h"

namespace vorlantic {

// The converter's quality for the show's setting. A value outside the setting's cases
// keeps its position, so that the converter refuses it as unsupported.
audio::VorlanticAudioResamplerQuality resamplerQuality(AudioResamplingQuality quality);

}  // namespace vorlantic
