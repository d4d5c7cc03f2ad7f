#pragma once

// The journal's lines about the VST3 effect chains of a show's strips and mixes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/audio/vst3_effect_chain_target.h"
#include "platform/uuid.h"

namespace vorlantic {

struct Show;

namespace VST3EffectJournalEntries {

struct Effect {
  Uuid id;
  std::string name;
  bool isBypassed = false;
  std::optional<std::string> presetName;

  bool operator==(const Effect&) const = default;
};

struct Chain {
  VST3EffectChainTarget target = VST3EffectChainTarget::mix(AudioMix::master);
  std::string label;
  std::vector<Effect> effects;

  bool operator==(const Chain&) const = default;
};

// The chains with at least one effect: every input's strips, then every mix.
std::vector<Chain> chains(const Show& in);
// One line per chain: "FX · Host mic: Reverb (“Hall”, bypassed)".
std::vector<std::string> snapshotLines(const Show& show);
// The effect's name, with its preset and bypass in parentheses when it has either.
std::string describe(const Effect& effect);

// The lines of the operator's preset and chain-file actions on one strip or mix.
std::string presetLoaded(const std::string& presetName, const std::string& into,
                         const std::string& on);
std::string chainLoaded(const std::string& chainName, std::int64_t effectCount,
                        const std::string& on);
std::string chainSaved(const std::string& chainName, std::int64_t effectCount,
                       const std::string& from);

// One line per effect added, removed, bypassed or brought back, in the new chains' order,
// then the effects of chains that are gone. Presets, order and plug-ins give no line.
std::vector<std::string> changes(const std::vector<Chain>& from, const std::vector<Chain>& to);

}  // namespace VST3EffectJournalEntries

}  // namespace vorlantic
