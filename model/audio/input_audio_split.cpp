#include "model/audio/input_audio_split.h"

namespace vorlantic {

InputAudioSplit Coding<InputAudioSplit>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  InputAudioSplit v;
  v.isEnabled = c.require<bool>("isEnabled");
  v.stripID = c.require<Uuid>("stripID");
  if (auto id = c.optional<Uuid>("firstStripID"))
    v.firstStripID = *id;
  else
    v.firstStripID = Uuid::random();
  v.gain = c.require<InputAudioGain>("gain");
  v.isMuted = c.read("isMuted", false);
  v.balance = c.read("balance", 0.0);
  v.mixAssignments = c.require<InputAudioMixAssignments>("mixAssignments");
  v.effectChain = c.read("effectChain", VST3EffectChain::empty());
  v.builtInEffects = c.read("builtInEffects", AudioBuiltInEffects::neutral());
  v.isSoloed = c.read("isSoloed", false);
  return v;
}

void Coding<InputAudioSplit>::encode(Encoder& e, const InputAudioSplit& v) {
  KeyedEncoder c = e.keyed();
  c.put("isEnabled", v.isEnabled);
  c.put("stripID", v.stripID);
  c.put("firstStripID", v.firstStripID);
  c.put("gain", v.gain);
  c.put("isMuted", v.isMuted);
  c.put("balance", v.balance);
  c.put("mixAssignments", v.mixAssignments);
  c.put("effectChain", v.effectChain);
  c.putUnless("builtInEffects", v.builtInEffects, AudioBuiltInEffects::neutral());
  c.put("isSoloed", v.isSoloed);
}

}  // namespace vorlantic
