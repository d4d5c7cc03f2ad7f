#include "audio/engine/live/composite_audio_follow_resolver.h"

#include <algorithm>

#include "model/input/show_input.h"
#include "model/switcher/switcher_runtime_state.h"

namespace vorlantic::composite_audio_follow_resolver {
namespace {

// The sound sources an input carries, computed once per input.
class Members {
 public:
  explicit Members(const std::vector<ShowInput>& inputs) {
    for (const ShowInput& input : inputs) byID_.emplace(input.id, &input);
  }

  const std::set<Uuid>& of(const Uuid& inputID) {
    std::set<Uuid> path;
    return of(inputID, path);
  }

 private:
  const std::set<Uuid>& of(const Uuid& inputID, std::set<Uuid>& path) {
    if (const auto known = memo_.find(inputID); known != memo_.end()) return known->second;
    static const std::set<Uuid> none;
    const auto found = byID_.find(inputID);
    if (found == byID_.end() || path.contains(inputID)) return none;
    path.insert(inputID);
    const ShowInput& input = *found->second;
    std::set<Uuid> members;
    const auto& source = input.source;
    if (const auto* composite = source.as<CompositeInputSettings>()) {
      for (const CompositeLayer& layer : composite->layers) {
        if (layer.isAudioEnabled == false) continue;
        const std::set<Uuid>& inner = of(layer.inputID, path);
        members.insert(inner.begin(), inner.end());
      }
    } else if (source.as<AudioDeviceInputSettings>() || source.as<LocalHTMLOverlaySettings>() ||
               source.as<ReplayInputSettings>() || source.as<StatisticsInputSettings>() ||
               (source.as<NDIInputSettings>() &&
                source.as<NDIInputSettings>()->streamQuality == NDIStreamQuality::audioOnly)) {
      members.insert(input.id);
    } else {
      const InputAudioPairing& pairing = input.audio.pairing;
      if (pairing.includesOwn) members.insert(input.id);
      for (const Uuid& other : pairing.otherInputIDs) {
        const std::set<Uuid>& inner = of(other, path);
        members.insert(inner.begin(), inner.end());
      }
    }
    path.erase(inputID);
    return memo_[inputID] = std::move(members);
  }

  std::map<Uuid, const ShowInput*> byID_;
  std::map<Uuid, std::set<Uuid>> memo_;
};

bool isRoot(const ShowInput& input) {
  return !input.source.as<AudioDeviceInputSettings>() &&
         !input.source.as<LocalHTMLOverlaySettings>();
}

}  // namespace
}  // namespace vorlantic::composite_audio_follow_resolver

namespace vorlantic {

CompositeAudioFollowResolver::CompositeAudioFollowResolver(const std::vector<ShowInput>& inputs) {
  composite_audio_follow_resolver::Members members(inputs);
  for (const ShowInput& input : inputs) {
    if (!composite_audio_follow_resolver::isRoot(input)) continue;
    for (const Uuid& member : members.of(input.id)) {
      std::vector<Uuid>& roots = rootInputIDsByAudioSourceID_[member];
      if (std::find(roots.begin(), roots.end(), input.id) == roots.end()) roots.push_back(input.id);
    }
  }
  for (const ShowInput& input : inputs) {
    audioSourceIDsByInputID_.emplace(input.id, members.of(input.id));
    if (input.overlayPlacement && input.overlayPlacement->isOnAir)
      overlayOnAirRootIDs_.insert(input.id);
  }
}

double CompositeAudioFollowResolver::audioFollowWeight(const Uuid& sourceID,
                                                       const SwitcherRuntimeState& switcherState,
                                                       MediaTimestamp at) const noexcept {
  const auto found = rootInputIDsByAudioSourceID_.find(sourceID);
  if (found == rootInputIDsByAudioSourceID_.end() || found->second.empty()) return 0;
  double sum = 0;
  for (const Uuid& root : found->second) {
    if (overlayOnAirRootIDs_.contains(root)) return 1;
    sum += switcherState.audioFollowWeight(root, at);
  }
  return std::min(sum, 1.0);
}

}  // namespace vorlantic
