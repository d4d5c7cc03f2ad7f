#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "model/coding/coding.h"
#include "platform/uuid.h"

namespace vorlantic {

// What a show keeps of the sync tool, which times cameras and sound sources against a
// phone's flash and beep: the reference sound, the members and the tool's switches.
// It holds input ids only; whether they are inputs of the show is checked elsewhere.
struct ShowSyncTool {
  std::optional<Uuid> referenceSoundInputID;
  std::vector<Uuid> cameraInputIDs;
  std::vector<Uuid> soundInputIDs;
  // Measuring never changes the reference's own delay.
  bool referenceLocked = false;
  // Cameras are timed against each other only; sound delays are left alone.
  bool camerasOnly = false;
  // Older shows applied one extra delay to every member; it is read, folded into the
  // inputs' own delays by the show, and never written back.
  std::int64_t legacyGlobalExtraDelayMilliseconds = 0;

  bool operator==(const ShowSyncTool&) const = default;

  // The cameras, the sounds and the reference.
  std::set<Uuid> memberIDs() const;
  // No id occurs twice among the members.
  bool isWellFormed() const;
  // Without every occurrence of `inputID`; the switches and the legacy delay stay.
  ShowSyncTool forgetting(const Uuid& inputID) const;
  // Repeats dropped: the first occurrence wins, the reference beats both lists and the
  // cameras beat the sounds.
  ShowSyncTool wellFormed() const;
};

VORLANTIC_CODABLE(ShowSyncTool);

}  // namespace vorlantic
