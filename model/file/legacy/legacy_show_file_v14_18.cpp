#include "model/file/legacy/legacy_show_file_v14_18.h"

namespace vorlantic {

ShowAudioSettings LegacyShowAudioSettingsV14::migrated() const {
  ShowAudioSettings audio = ShowAudioSettings::default_();
  audio.sampleRate = sampleRate;
  audio.resamplingQuality = resamplingQuality;
  audio.playoutBufferDuration = playoutBufferDuration;
  audio.hardwareBuffer = hardwareBuffer;
  audio.mixEffectChains = mixEffectChains;
  return audio;
}

Show withSchema17AuxBusReturnsReset(Show show) {
  show.audio.auxBusReturnsToMaster = AudioBusMasterReturnSettings::default_();
  return show;
}

LegacyShowAudioSettingsV14 Coding<LegacyShowAudioSettingsV14>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  LegacyShowAudioSettingsV14 v;
  v.sampleRate = c.require<AudioSampleRate>("sampleRate");
  v.resamplingQuality = c.require<AudioResamplingQuality>("resamplingQuality");
  v.playoutBufferDuration = c.require<AudioPlayoutBufferDuration>("playoutBufferDuration");
  v.hardwareBuffer = c.require<AudioHardwareBufferSettings>("hardwareBuffer");
  v.mixEffectChains = c.require<std::vector<AudioMixEffectChain>>("mixEffectChains");
  return v;
}

}  // namespace vorlantic
