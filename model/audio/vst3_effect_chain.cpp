#include "model/audio/vst3_effect_chain.h"

#include <algorithm>
#include <map>

namespace vorlantic {

const VST3EffectChain& VST3EffectChain::empty() {
  static const VST3EffectChain value{};
  return value;
}

std::optional<VST3EffectChain> VST3EffectChain::loadingPreset(
    const VST3PresetLibrary::Settings& settings, const std::string& named, const Uuid& into) const {
  const auto slot = std::find_if(effects.begin(), effects.end(),
                                 [&](const VST3EffectSlot& effect) { return effect.id == into; });
  if (slot == effects.end()) return std::nullopt;
  VST3EffectChain chain = *this;
  VST3EffectSlot& loaded = chain.effects[static_cast<std::size_t>(slot - effects.begin())];
  loaded.componentState = settings.componentState;
  loaded.controllerState = settings.controllerState;
  loaded.presetName = named;
  return chain;
}

namespace {

bool samePlugin(const VST3PluginReference& a, const VST3PluginReference& b) {
  return a.moduleIdentifier == b.moduleIdentifier && a.classIdentifier == b.classIdentifier;
}

// The first effect of each id counts, should a damaged chain repeat one.
std::map<Uuid, const VST3EffectSlot*> byID(const VST3EffectChain& chain) {
  std::map<Uuid, const VST3EffectSlot*> index;
  for (const VST3EffectSlot& slot : chain.effects) index.emplace(slot.id, &slot);
  return index;
}

void takeState(VST3EffectSlot& into, const VST3EffectSlot& from) {
  into.componentState = from.componentState;
  into.controllerState = from.controllerState;
  into.presetName = from.presetName;
}

}  // namespace

bool VST3EffectChain::hasSameRuntimeConfiguration(const VST3EffectChain& other) const {
  if (effects.size() != other.effects.size()) return false;
  for (std::size_t i = 0; i < effects.size(); ++i) {
    const VST3EffectSlot& a = effects[i];
    const VST3EffectSlot& b = other.effects[i];
    if (a.id != b.id || !samePlugin(a.plugin, b.plugin) || a.isBypassed != b.isBypassed)
      return false;
  }
  return true;
}

std::optional<std::vector<std::pair<Uuid, bool>>> VST3EffectChain::bypassChanges(
    const VST3EffectChain& previous) const {
  if (effects.size() != previous.effects.size()) return std::nullopt;
  std::vector<std::pair<Uuid, bool>> changes;
  for (std::size_t i = 0; i < effects.size(); ++i) {
    const VST3EffectSlot& now = effects[i];
    const VST3EffectSlot& before = previous.effects[i];
    if (now.id != before.id || !samePlugin(now.plugin, before.plugin)) return std::nullopt;
    if (now.isBypassed != before.isBypassed) changes.emplace_back(now.id, now.isBypassed);
  }
  return changes;
}

VST3EffectChain VST3EffectChain::preservingOpaqueState(const VST3EffectChain& previous,
                                                       const std::set<Uuid>& except) const {
  const auto index = byID(previous);
  VST3EffectChain result = *this;
  for (VST3EffectSlot& slot : result.effects) {
    if (except.contains(slot.id)) continue;
    const auto found = index.find(slot.id);
    if (found != index.end() && samePlugin(found->second->plugin, slot.plugin))
      takeState(slot, *found->second);
  }
  return result;
}

VST3ChainArrangement::VST3ChainArrangement(const VST3EffectChain& chain) {
  slots.reserve(chain.effects.size());
  for (const VST3EffectSlot& effect : chain.effects)
    slots.push_back({effect.id, effect.plugin, effect.isBypassed});
}

VST3EffectChain VST3ChainArrangement::applied(const VST3EffectChain& to) const {
  const auto index = byID(to);
  VST3EffectChain result;
  result.effects.reserve(slots.size());
  for (const Slot& slot : slots) {
    VST3EffectSlot effect{slot.id, slot.plugin, slot.isBypassed, {}, {}, {}};
    const auto found = index.find(slot.id);
    if (found != index.end() && samePlugin(found->second->plugin, slot.plugin))
      takeState(effect, *found->second);
    result.effects.push_back(std::move(effect));
  }
  return result;
}

const std::vector<AudioMixEffectChain>& AudioMixEffectChain::defaults() {
  static const std::vector<AudioMixEffectChain> value = [] {
    std::vector<AudioMixEffectChain> chains;
    for (AudioMix mix : allAudioMixes)
      chains.push_back({mix, VST3EffectChain::empty(), AudioBuiltInEffects::neutral()});
    return chains;
  }();
  return value;
}

std::vector<AudioMixEffectChain> AudioMixEffectChain::inMixOrder(
    std::vector<AudioMixEffectChain> chains) {
  std::stable_sort(chains.begin(), chains.end(),
                   [](const AudioMixEffectChain& a, const AudioMixEffectChain& b) {
                     return index(a.mix) < index(b.mix);
                   });
  return chains;
}

VST3PluginReference Coding<VST3PluginReference>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  VST3PluginReference v;
  v.moduleIdentifier = c.require<std::string>("moduleIdentifier");
  v.classIdentifier = c.require<std::string>("classIdentifier");
  v.name = c.require<std::string>("name");
  v.vendor = c.require<std::string>("vendor");
  v.version = c.require<std::string>("version");
  v.modulePathHint = c.optional<std::string>("modulePathHint");
  return v;
}
void Coding<VST3PluginReference>::encode(Encoder& e, const VST3PluginReference& v) {
  KeyedEncoder c = e.keyed();
  c.put("moduleIdentifier", v.moduleIdentifier);
  c.put("classIdentifier", v.classIdentifier);
  c.put("name", v.name);
  c.put("vendor", v.vendor);
  c.put("version", v.version);
  c.put("modulePathHint", v.modulePathHint);
}

VST3EffectSlot Coding<VST3EffectSlot>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  VST3EffectSlot v;
  v.id = c.require<Uuid>("id");
  v.plugin = c.require<VST3PluginReference>("plugin");
  v.isBypassed = c.require<bool>("isBypassed");
  v.componentState = c.optional<Data>("componentState");
  v.controllerState = c.optional<Data>("controllerState");
  v.presetName = c.optional<std::string>("presetName");
  return v;
}
void Coding<VST3EffectSlot>::encode(Encoder& e, const VST3EffectSlot& v) {
  KeyedEncoder c = e.keyed();
  c.put("id", v.id);
  c.put("plugin", v.plugin);
  c.put("isBypassed", v.isBypassed);
  c.put("componentState", v.componentState);
  c.put("controllerState", v.controllerState);
  c.put("presetName", v.presetName);
}

VST3EffectChain Coding<VST3EffectChain>::decode(const Decoder& d) {
  return {d.keyed().require<std::vector<VST3EffectSlot>>("effects")};
}
void Coding<VST3EffectChain>::encode(Encoder& e, const VST3EffectChain& v) {
  e.keyed().put("effects", v.effects);
}

AudioMixEffectChain Coding<AudioMixEffectChain>::decode(const Decoder& d) {
  const KeyedDecoder c = d.keyed();
  AudioMixEffectChain v;
  v.mix = c.require<AudioMix>("mix");
  v.effectChain = c.require<VST3EffectChain>("effectChain");
  v.builtInEffects = c.read("builtInEffects", AudioBuiltInEffects::neutral());
  return v;
}
void Coding<AudioMixEffectChain>::encode(Encoder& e, const AudioMixEffectChain& v) {
  KeyedEncoder c = e.keyed();
  c.put("mix", v.mix);
  c.put("effectChain", v.effectChain);
  c.putUnless("builtInEffects", v.builtInEffects, AudioBuiltInEffects::neutral());
}

}  // namespace vorlantic
