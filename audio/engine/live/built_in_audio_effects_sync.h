#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/audio/audio_builtin_effects.h"
#include "model/audio/vst3_effect_chain_target.h"

namespace vorlantic {

struct Show;
class LiveAudioOutputController;

// The built-in effects of every strip the engine runs, and which of them changed.
namespace BuiltInAudioEffectsSync {

using Snapshot = std::unordered_map<VST3EffectChainTarget, AudioBuiltInEffects>;

Snapshot settings(const Show& show);
// The targets of `to` that `from` lacks or holds other effects for; a strip that went away
// gives nothing. In no defined order.
std::vector<std::pair<VST3EffectChainTarget, AudioBuiltInEffects>> changes(const Snapshot& from,
                                                                           const Snapshot& to);

}  // namespace BuiltInAudioEffectsSync

// Carries later edits of the strips' built-in effects to the running engine: the live
// engine hands it each new show, and it gives the changed strips. The first show gives
// nothing: a started engine takes every strip's effects from the show. Main thread only.
class BuiltInAudioEffectsEngineModifier {
 public:
  using Give = std::function<void(const AudioBuiltInEffects&, const VST3EffectChainTarget&)>;

  explicit BuiltInAudioEffectsEngineModifier(Give give) : give_(std::move(give)) {}

  // Gives to the controller's setBuiltInEffects while it exists; `missing` hears of a
  // target the engine has no path for.
  static Give giving(std::weak_ptr<LiveAudioOutputController> controller,
                     std::function<void(const VST3EffectChainTarget&)> missing);

  void show(const Show& show);

 private:
  Give give_;
  std::optional<BuiltInAudioEffectsSync::Snapshot> previous_;
};

}  // namespace vorlantic
