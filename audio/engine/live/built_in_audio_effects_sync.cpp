#include "audio/engine/live/built_in_audio_effects_sync.h"

#include "audio/engine/live/live_audio_output_controller.h"
#include "model/show/show.h"

namespace vorlantic {

BuiltInAudioEffectsSync::Snapshot BuiltInAudioEffectsSync::settings(const Show& show) {
  Snapshot snapshot;
  for (const ShowInput& input : show.inputs) {
    for (InputAudioSplitChannel side : input.stripSides()) {
      if (side == InputAudioSplitChannel::first) {
        snapshot.insert_or_assign(VST3EffectChainTarget::source(input.id),
                                  input.audio.builtInEffects);
      } else if (input.audio.split) {
        snapshot.insert_or_assign(VST3EffectChainTarget::source(input.audio.split->stripID),
                                  input.audio.split->builtInEffects);
      }
    }
  }
  for (const AudioMixEffectChain& chain : show.audio.mixEffectChains)
    snapshot.insert_or_assign(VST3EffectChainTarget::mix(chain.mix), chain.builtInEffects);
  return snapshot;
}

std::vector<std::pair<VST3EffectChainTarget, AudioBuiltInEffects>> BuiltInAudioEffectsSync::changes(
    const Snapshot& from, const Snapshot& to) {
  std::vector<std::pair<VST3EffectChainTarget, AudioBuiltInEffects>> result;
  for (const auto& [target, effects] : to) {
    const auto old = from.find(target);
    if (old == from.end() || !(old->second == effects)) result.emplace_back(target, effects);
  }
  return result;
}

BuiltInAudioEffectsEngineModifier::Give BuiltInAudioEffectsEngineModifier::giving(
    std::weak_ptr<LiveAudioOutputController> controller,
    std::function<void(const VST3EffectChainTarget&)> missing) {
  return [controller = std::move(controller), missing = std::move(missing)](
             const AudioBuiltInEffects& effects, const VST3EffectChainTarget& target) {
    const auto strong = controller.lock();
    if (!strong) return;
    strong->setBuiltInEffects(effects, target, [missing, target] {
      if (missing) missing(target);
    });
  };
}

void BuiltInAudioEffectsEngineModifier::show(const Show& show) {
  BuiltInAudioEffectsSync::Snapshot current = BuiltInAudioEffectsSync::settings(show);
  if (!previous_) {
    previous_ = std::move(current);
    return;
  }
  if (current == *previous_) return;
  const auto changed = BuiltInAudioEffectsSync::changes(*previous_, current);
  previous_ = std::move(current);
  for (const auto& [target, effects] : changed)
    if (give_) give_(effects, target);
}

}  // namespace vorlantic
