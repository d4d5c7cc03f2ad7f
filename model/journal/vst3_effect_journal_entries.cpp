#include "model/journal/vst3_effect_journal_entries.h"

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

}  // namespace vorlantic::VST3EffectJournalEntries
