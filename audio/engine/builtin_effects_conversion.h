#pragma once

#include "audio/builtin/parameters.h"
#include "model/audio/audio_builtin_effects.h"

namespace vorlantic {

// The processor's record of a strip's stored built-in effects, clamped first so that
// exactly five legal bands are carried over.
audio::VorlanticBuiltInEffectsParameters engineParameters(const AudioBuiltInEffects& effects);

}  // namespace vorlantic
