#pragma once

// The operator's commands to the show's sources that automation and the replay actions
// give: the runtime of an input, whose session takes the media transport, the reloads and
// the replay input's idle clip.

#include <memory>
#include <optional>

#include "platform/uuid.h"
#include "sources/replay/replay_playback_sequence.h"

namespace vorlantic {

class OperatorSourceRuntime;

class ShowSourceCommands {
 public:
  virtual ~ShowSourceCommands() = default;
  // None when the show has no such input.
  virtual std::shared_ptr<OperatorSourceRuntime> runtime(const Uuid& for_) const = 0;
  virtual void reloadOverlayPackage(const Uuid& inputID) = 0;
  virtual void reloadWebPage(const Uuid& inputID, bool fromOrigin) = 0;
  virtual void refreshImages(const Uuid& inputID) = 0;
  // The clip the replay input shows while no sequence plays; none shows no clip. Nothing
  // while the input has no running session that shows clips.
  virtual void showReplayIdle(const Uuid& /*inputID*/,
                              const std::optional<ReplayPlaybackClip>& /*clip*/) {}
  // The replay input plays the sequence, replacing whatever it played; stops it.
  virtual void playReplay(const Uuid& /*inputID*/, const ReplayPlaybackSequence& /*sequence*/) {}
  virtual void stopReplay(const Uuid& /*inputID*/) {}
};

}  // namespace vorlantic
