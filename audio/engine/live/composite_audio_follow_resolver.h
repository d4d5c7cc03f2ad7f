#pragma once

#include <map>
#include <set>
#include <vector>

#include "platform/media_host_clock.h"
#include "platform/uuid.h"

namespace vorlantic {

struct ShowInput;
struct SwitcherRuntimeState;

// Which root inputs (those whose picture can stand on Program) carry each sound source,
// directly, as a layer of a composite, as paired sound or as an overlay on air; and from
// that how much a follow-Program source is heard at a moment. Rebuilt whenever the inputs
// change, never changed in place, read on the worker and lane threads.
class CompositeAudioFollowResolver {
 public:
  CompositeAudioFollowResolver() = default;
  explicit CompositeAudioFollowResolver(const std::vector<ShowInput>& inputs);

  // The sum of the Program weights of the source's roots, capped at 1; 1 when one of them
  // is an overlay on air; 0 without roots.
  double audioFollowWeight(const Uuid& sourceID, const SwitcherRuntimeState& switcherState,
                           MediaTimestamp at) const noexcept;

  const std::map<Uuid, std::vector<Uuid>>& rootInputIDsByAudioSourceID() const {
    return rootInputIDsByAudioSourceID_;
  }
  const std::set<Uuid>& overlayOnAirRootIDs() const { return overlayOnAirRootIDs_; }
  const std::map<Uuid, std::set<Uuid>>& audioSourceIDsByInputID() const {
    return audioSourceIDsByInputID_;
  }

  bool operator==(const CompositeAudioFollowResolver&) const = default;

 private:
  std::map<Uuid, std::vector<Uuid>> rootInputIDsByAudioSourceID_;
  std::set<Uuid> overlayOnAirRootIDs_;
  std::map<Uuid, std::set<Uuid>> audioSourceIDsByInputID_;
};

}  // namespace vorlantic
