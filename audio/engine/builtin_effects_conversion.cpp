#include "audio/engine/builtin_effects_conversion.h"

namespace vorlantic {

audio::VorlanticBuiltInEffectsParameters engineParameters(const AudioBuiltInEffects& effects) {
  const AudioBuiltInEffects clamped = effects.clamped();
  audio::VorlanticBuiltInEffectsParameters p = audio::VorlanticBuiltInEffectsNeutralParameters();

  p.eq.isOn = clamped.eq.isOn;
  for (std::size_t slot = 0; slot < p.eq.bands.size() && slot < clamped.eq.bands.size(); ++slot) {
    const AudioEQBand& band = clamped.eq.bands[slot];
    audio::VorlanticEQBandParameters& out = p.eq.bands[slot];
    out.isOn = band.isOn;
    out.type = static_cast<audio::VorlanticEQBandType>(static_cast<std::int32_t>(band.kind));
    out.frequency = band.frequency;
    out.gainDecibels = band.gainDecibels;
    out.q = band.q;
    out.slopeDecibelsPerOctave = static_cast<std::int32_t>(band.slope);
  }

  p.compressor.isOn = clamped.compressor.isOn;
  p.compressor.thresholdDecibels = clamped.compressor.thresholdDecibels;
  p.compressor.ratio = clamped.compressor.ratio;
  p.compressor.attackMilliseconds = clamped.compressor.attackMilliseconds;
  p.compressor.releaseMilliseconds = clamped.compressor.releaseMilliseconds;
  p.compressor.makeUpDecibels = clamped.compressor.makeUpDecibels;

  p.limiter.isOn = clamped.limiter.isOn;
  p.limiter.inputGainDecibels = clamped.limiter.inputGainDecibels;
  p.limiter.ceilingDecibels = clamped.limiter.ceilingDecibels;
  p.limiter.releaseMilliseconds = clamped.limiter.releaseMilliseconds;
  return p;
}

}  // namespace vorlantic
