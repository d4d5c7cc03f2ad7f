#include "model/journal/vst3_effect_journal_entries.h"

#include <unordered_map>

#include "model/audio/audio_bus_settings.h"
#include "model/journal/journal_text.h"
#include "model/show/show.h"

namespace vorlantic::VST3EffectJournalEntries {

namespace {

void appendChain(std::vector<Chain>& result, VST3EffectChainTarget target, std::string label,
                 const VST3EffectChain& chain) {
  if (chain.effects.empty()) return;
  Chain entry{target, std::move(label), {}};
  for (const VST3EffectSlot& slot : chain.effects)
    entry.effects.push_back({slot.id, slot.plugin.name, slot.isBypassed, slot.presetName});
  result.push_back(std::move(entry));
}

}  // namespace

std::vector<Chain> chains(const Show& in) {
  std::vector<Chain> result;
  for (const ShowInput& input : in.inputs) {
    const InputAudioSettings& audio = input.audio;
    if (audio.hasActiveSplit()) {
      const std::int64_t first = audio.channelSelection.firstChannel;
      appendChain(result, VST3EffectChainTarget::source(input.id),
                  input.name + " \u00B7 Ch " + journal_text::decimal(first), audio.effectChain);
      appendChain(result, VST3EffectChainTarget::source(audio.split->stripID),
                  input.name + " \u00B7 Ch " + journal_text::decimal(first + 1),
                  audio.split->effectChain);
    } else {
      appendChain(result, VST3EffectChainTarget::source(input.id), input.name, audio.effectChain);
    }
  }
  for (const AudioMixEffectChain& chain : AudioMixEffectChain::inMixOrder(in.audio.mixEffectChains))
    appendChain(result, VST3EffectChainTarget::mix(chain.mix), name(chain.mix, in.audio.buses),
                chain.effectChain);
  return result;
}

std::string describe(const Effect& effect) {
  std::vector<std::string> notes;
  if (effect.presetName) notes.push_back("\u201C" + *effect.presetName + "\u201D");
  if (effect.isBypassed) notes.emplace_back("bypassed");
  if (notes.empty()) return effect.name;
  return effect.name + " (" + journal_text::joined(notes, ", ") + ")";
}

std::vector<std::string> snapshotLines(const Show& show) {
  std::vector<std::string> lines;
  for (const Chain& chain : chains(show)) {
    std::vector<std::string> descriptions;
    for (const Effect& effect : chain.effects) descriptions.push_back(describe(effect));
    lines.push_back("FX \u00B7 " + chain.label + ": " + journal_text::joined(descriptions, ", "));
  }
  return lines;
}

namespace {

std::string count(std::int64_t effects) {
  return effects == 1 ? "1 effect" : journal_text::decimal(effects) + " effects";
}

std::string line(const std::string& label, const std::string& text) {
  return "FX \u00B7 " + label + ": " + text;
}

// By id; the first of equal ids counts.
std::unordered_map<Uuid, const Effect*> byID(const std::vector<Effect>& effects) {
  std::unordered_map<Uuid, const Effect*> index;
  for (const Effect& effect : effects) index.emplace(effect.id, &effect);
  return index;
}

}  // namespace

std::string presetLoaded(const std::string& presetName, const std::string& into,
                         const std::string& on) {
  return line(on, "preset \u201C" + presetName + "\u201D loaded into " + into);
}

std::string chainLoaded(const std::string& chainName, std::int64_t effectCount,
                        const std::string& on) {
  return line(on, "chain \u201C" + chainName + "\u201D loaded, " + count(effectCount));
}

std::string chainSaved(const std::string& chainName, std::int64_t effectCount,
                       const std::string& from) {
  return line(from, "chain \u201C" + chainName + "\u201D saved, " + count(effectCount));
}

std::vector<std::string> changes(const std::vector<Chain>& from, const std::vector<Chain>& to) {
  std::unordered_map<VST3EffectChainTarget, const Chain*> old;
  for (const Chain& chain : from) old.emplace(chain.target, &chain);
  std::vector<std::string> lines;
  for (const Chain& chain : to) {
    const auto found = old.find(chain.target);
    const Chain* before = found == old.end() ? nullptr : found->second;
    const auto now = byID(chain.effects);
    const auto then = before ? byID(before->effects) : decltype(now){};
    if (before)
      for (const Effect& effect : before->effects)
        if (!now.contains(effect.id)) lines.push_back(line(chain.label, effect.name + " removed"));
    for (const Effect& effect : chain.effects) {
      const auto was = then.find(effect.id);
      if (was == then.end())
        lines.push_back(line(chain.label, describe(effect) + " added"));
      else if (was->second->isBypassed != effect.isBypassed)
        lines.push_back(
            line(chain.label, effect.name + (effect.isBypassed ? " bypassed" : " back on")));
    }
  }
  std::unordered_map<VST3EffectChainTarget, bool> present;
  for (const Chain& chain : to) present.emplace(chain.target, true);
  for (const Chain& chain : from) {
    if (present.contains(chain.target)) continue;
    for (const Effect& effect : chain.effects)
      lines.push_back(line(chain.label, effect.name + " removed"));
  }
  return lines;
}

}  // namespace vorlantic::VST3EffectJournalEntries
