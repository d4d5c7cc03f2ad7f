#include "model/audio/show_audio_settings.h"

#include <algorithm>

namespace vorlantic {

namespace {

// Every mix gets a chain; a stored chain keeps its place among those of its mix.
std::vector<AudioMixEffectChain> completedInMixOrder(std::vector<AudioMixEffectChain> chains) {
  for (AudioMix mix : allAudioMixes) {
    const bool present = std::any_of(chains.begin(), chains.end(),
                                     [mix](const AudioMixEffectChain& c) { return c.mix == mix; });
    if (!present) chains.push_back({mix, VST3EffectChain::empty(), AudioBuiltInEffects::neutral()});
  }
  return AudioMixEffectChain::inMixOrder(std::move(chains));
}

}  // namespace

const ShowAudioSettings& ShowAudioSettings::default_() {
  static const ShowAudioSettings value{};
  return value;
}

std::optional<std::vector<AudioMix>> ShowAudioSettings::declaredBuses() const {
  if (!buses) return std::nullopt;
  std::vector<AudioMix> result;
  for (AudioMix bus : audioMixBuses) {
    if (std::any_of(buses->begin(), buses->end(),
                    [bus](const AudioBusSettings& entry) { return entry.mix == bus; }))
      result.push_back(bus);
  }
  return result;
}

std::optional<ControlColor> ShowAudioSettings::color(AudioMix of) const {
  if (of == AudioMix::master) return std::nullopt;
  if (buses) {
    for (const AudioBusSettings& entry : *buses)
      if (entry.mix == of) return entry.color ? entry.color : defaultColor(of);
  }
  return defaultColor(of);
}

ShowAudioSettings Coding<ShowAudioSettings>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  const ShowAudioSettings& defaults = ShowAudioSettings::default_();
  ShowAudioSettings v;
  v.sampleRate = c.require<AudioSampleRate>("sampleRate");
  v.resamplingQuality = c.require<AudioResamplingQuality>("resamplingQuality");
  v.playoutBufferDuration = c.require<AudioPlayoutBufferDuration>("playoutBufferDuration");
  v.hardwareBuffer = c.require<AudioHardwareBufferSettings>("hardwareBuffer");
  v.vst3Hosting = c.read("vst3Hosting", defaults.vst3Hosting);
  if (auto chains = c.optional<std::vector<AudioMixEffectChain>>("mixEffectChains"))
    v.mixEffectChains = completedInMixOrder(std::move(*chains));
  else
    v.mixEffectChains = AudioMixEffectChain::defaults();
  v.auxBusReturnsToMaster =
      c.read("auxBusReturnsToMaster", AudioBusMasterReturnSettings::default_());
  v.mixGains = c.read("mixGains", AudioMixGainSettings::unity());
  v.mixMutes = c.read("mixMutes", AudioMixMuteSettings::none());
  v.muteFadeMilliseconds = c.read<std::int64_t>("muteFadeMilliseconds", 100);
  v.buses = c.optional<std::vector<AudioBusSettings>>("buses");
  return v;
}

void Coding<ShowAudioSettings>::encode(Encoder& e, const ShowAudioSettings& v) {
  KeyedEncoder c = e.keyed();
  c.put("sampleRate", v.sampleRate);
  c.put("resamplingQuality", v.resamplingQuality);
  c.put("playoutBufferDuration", v.playoutBufferDuration);
  c.put("hardwareBuffer", v.hardwareBuffer);
  c.put("vst3Hosting", v.vst3Hosting);
  c.put("mixEffectChains", v.mixEffectChains);
  c.put("auxBusReturnsToMaster", v.auxBusReturnsToMaster);
  c.put("mixGains", v.mixGains);
  c.put("mixMutes", v.mixMutes);
  c.put("muteFadeMilliseconds", v.muteFadeMilliseconds);
  c.put("buses", v.buses);
}

}  // namespace vorlantic
