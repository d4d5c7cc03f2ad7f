#include "model/audio/live_audio_vst3_state_capture.h"

#include "model/show/show.h"

namespace vorlantic {

namespace {

using States = std::map<Uuid, VST3EffectStateSnapshot>;

std::int64_t writeStates(const States& states, VST3EffectChain& chain) {
  std::int64_t changed = 0;
  for (VST3EffectSlot& slot : chain.effects) {
    const auto state = states.find(slot.id);
    if (state == states.end()) continue;
    if (slot.componentState == state->second.componentState &&
        slot.controllerState == state->second.controllerState)
      continue;
    slot.componentState = state->second.componentState;
    slot.controllerState = state->second.controllerState;
    ++changed;
  }
  return changed;
}

template <typename Key>
std::int64_t writeFound(const std::map<Key, States>& captured, const Key& key,
                        VST3EffectChain& chain) {
  const auto states = captured.find(key);
  return states == captured.end() ? 0 : writeStates(states->second, chain);
}

template <typename Key>
void dropEffects(std::map<Key, States>& captured, const std::set<Uuid>& effectIDs) {
  for (auto& [key, states] : captured)
    std::erase_if(states, [&](const auto& entry) { return effectIDs.contains(entry.first); });
}

}  // namespace

std::int64_t LiveAudioVST3StateCapture::write(Show& into) const {
  std::int64_t changed = 0;
  for (ShowInput& input : into.inputs) {
    changed += writeFound(sourceStates, input.id, input.audio.effectChain);
    // A disabled split keeps its strip's states too, for when it is enabled again.
    if (input.audio.split)
      changed +=
          writeFound(sourceStates, input.audio.split->stripID, input.audio.split->effectChain);
  }
  for (AudioMixEffectChain& entry : into.audio.mixEffectChains)
    changed += writeFound(mixStates, entry.mix, entry.effectChain);
  return changed;
}

Show LiveAudioVST3StateCapture::applying(const Show& to) const {
  Show show = to;
  write(show);
  return show;
}

LiveAudioVST3StateCapture LiveAudioVST3StateCapture::excluding(
    const std::set<Uuid>& effectIDs) const {
  LiveAudioVST3StateCapture capture = *this;
  if (effectIDs.empty()) return capture;
  dropEffects(capture.sourceStates, effectIDs);
  dropEffects(capture.mixStates, effectIDs);
  return capture;
}

std::optional<VST3EffectStateSnapshot> LiveAudioVST3StateCapture::state(
    const Uuid& of, const VST3EffectChainTarget& in) const {
  const States* states = nullptr;
  if (const auto* source = in.asSource()) {
    const auto found = sourceStates.find(source->id);
    if (found != sourceStates.end()) states = &found->second;
  } else {
    const auto found = mixStates.find(in.asMix()->mix);
    if (found != mixStates.end()) states = &found->second;
  }
  if (!states) return std::nullopt;
  const auto found = states->find(of);
  if (found == states->end()) return std::nullopt;
  return found->second;
}

VST3CaptureAction VST3CaptureCoordinator::action(VST3CaptureReason reason,
                                                 std::int64_t openEditorCount,
                                                 bool isCaptureInFlight) {
  if (isCaptureInFlight) return VST3CaptureAction::enqueue;
  if (openEditorCount <= 0) return VST3CaptureAction::capture;
  return reason == VST3CaptureReason::editorClosed ? VST3CaptureAction::skip
                                                   : VST3CaptureAction::captureWithEditorsClosed;
}

}  // namespace vorlantic
