#pragma once

// The journal's lines about the built-in EQ, compressor and limiter of every audio strip:
// what is on when a show opens, and each effect switched on, off or set differently.

#include <string>
#include <vector>

#include "model/audio/audio_builtin_effects.h"
#include "model/audio/vst3_effect_chain_target.h"

namespace vorlantic {

struct Show;

namespace BuiltInAudioEffectsJournalEntries {

// One audio strip with built-in effects.
struct Strip {
  VST3EffectChainTarget target = VST3EffectChainTarget::mix(AudioMix::master);
  std::string label;
  AudioBuiltInEffects effects;

  bool operator==(const Strip&) const = default;
};

// Every input's strips (two for an active split) in input order, then every mix.
std::vector<Strip> strips(const Show& in);
// One line per strip with an effect on.
std::vector<std::string> snapshotLines(const Show& show);
std::vector<std::string> changes(const std::vector<Strip>& from, const std::vector<Strip>& to);

// One decimal, halves away from zero, without ".0": "3", "0.7", "2.3". The mixer's effect
// controls print their values with the same rule.
std::string number(double value);
// number() of the magnitude, "−" below zero or "+" above it when signed, and " dB".
std::string decibels(double value, bool signed_);

}  // namespace BuiltInAudioEffectsJournalEntries

}  // namespace vorlantic
