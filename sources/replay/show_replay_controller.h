#pragma once

// Where the operator's and automation's replay actions are carried out on a running show:
// a value over the show's live replay objects and closures through which it reads and
// changes the show, so copies are cheap and equivalent. Main queue only; an action that
// lacks what it needs (no replay input, no bucket, no clip) does nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/journal/journal_line.h"
#include "model/overlay/overlay_priority.h"
#include "model/show/show.h"
#include "model/switcher/switcher_command.h"
#include "sources/replay/replay_bucket_clearing.h"
#include "sources/replay/replay_clip.h"
#include "sources/replay/replay_playback_sequence.h"

namespace vorlantic {

class ReplayLibraryController;
class ReplaySequenceController;
class ShowReplayBuffer;
class ShowSourceCommands;
class SwitcherController;

class ShowReplayController {
 public:
  struct Environment {
    std::function<Show()> show;
    std::function<std::optional<std::filesystem::path>()> showFolder;
    std::function<void(std::int64_t)> setCaptureSeconds;
    std::function<void(std::int64_t)> setInterClipFadeMilliseconds;
    std::function<void(double)> setPlaybackSpeed;
    std::function<void(bool)> setPlaysAsOverlay;
    std::function<void(std::vector<ReplayBucketDefinition>)> setBuckets;
    std::function<bool(const ShowInput&)> commitInputUpdate;
    std::function<void(const Uuid&, OverlayPriority)> setOverlayPriority;
    std::function<void(std::optional<std::string>, bool, std::function<void()>)>
        requestLastReplayClipDeletion;
    std::function<void(std::optional<std::string>, bool, std::function<void()>)>
        requestSelectedReplayClipDeletion;
    std::function<void(std::optional<ReplayBucketClearing>, bool, std::function<void()>)>
        requestReplayBucketClear;
    std::function<void(JournalLevel, std::string)> journal;
  };

  static constexpr std::int64_t maximumConcurrentCaptures = 3;

  virtual ~ShowReplayController() = default;

  std::shared_ptr<SwitcherController> switcher;
  std::shared_ptr<ReplayLibraryController> replayLibrary;
  std::shared_ptr<ReplaySequenceController> replaySequences;
  std::shared_ptr<ShowSourceCommands> sources;
  std::shared_ptr<ShowReplayBuffer> replayOutput;
  Environment environment;

  // The last `seconds` of Program (the show's capture length when none) into a new clip
  // of the current bucket; answered later on the main queue.
  virtual void captureReplay(std::optional<std::int64_t> seconds) const;
  // The selected clip of the current bucket to the replay input while nothing plays.
  virtual void synchronizeReplayIdleFrame() const;

  // Deletes the newest clip of the show, asking first when told to.
  virtual void requestLastReplayClipDeletion(bool asksFirst) const;
  // Deletes the selected clip of the current bucket, asking first when told to.
  virtual void requestSelectedReplayClipDeletion(bool asksFirst) const;
  // Empties a bucket (the current one when none is named); asks only about clips.
  virtual void requestReplayBucketClear(const std::optional<Uuid>& bucketID, bool asksFirst) const;
  void addReplayBucket() const;
  void renameReplayBucket(const Uuid& id, const std::string& to) const;
  void deleteReplayBucket(const Uuid& id) const;
  // Moves the bucket selection, wrapping around.
  virtual void selectAdjacentReplayBucket(int by) const;
  // Moves the clip selection within the current bucket, stopping at the ends.
  void stepReplaySelection(int by) const;

  // Playback. Each builds its sequence from the clips asked for and the show's replay
  // settings; the ones that take Program bring the replay input to air.
  void startReplay(const std::vector<ReplayClip>& clips, bool takesProgram) const;
  virtual void playReplayBucket(const std::optional<Uuid>& id) const;
  virtual void playReplay(bool everyBucket) const;
  virtual void playSelectedReplayClip() const;
  // The selected clip without taking anything, unless a sequence plays: the replay
  // overlay went on air, or the replay input reached Program.
  void startSelectedReplayClipForOverlay() const;
  void replayDidEnterProgram() const { startSelectedReplayClipForOverlay(); }
  // Stops playback once the replay input is no longer part of Program.
  void replayDidLeaveProgram() const;
  // The replay input reports the end of a sequence; a late report is ignored.
  void replaySequenceDidFinish(const Uuid& sequenceID) const;
  // Stops the running sequence; Program, Preview and the overlay stay as they are.
  virtual void stopReplayPlayback() const;
  void setReplayPlaysAsOverlay(bool playsAsOverlay) const;
  // Refused while anything of the replay is on air.
  void trimReplayClip(const Uuid& clipID, const ReplayTrimEdit& edit) const;

  // The transition that brings the replay input to air and takes it off: a fade of the
  // inter-clip length, or a cut.
  static SwitcherCommand replayTransitionCommand(const Show& show);
  // A new playout of the clips with the show's fade and speed.
  static ReplayPlaybackSequence sequence(const std::vector<ReplayClip>& clips, const Show& show);
  // Every clip to the show's "clips.json", in the background; saves run in call order,
  // each writing the clips as they were when it was asked for.
  void saveReplayManifest() const;
  // The show's "clips.json" back into the library.
  void loadReplayClips() const;

  // The folder of the show's clips and their list.
  std::filesystem::path replayClipFolder(const Show& show) const;
  // How the replay input plays a clip: its trim within the file.
  static ReplayPlaybackClip playbackClip(const ReplayClip& clip);
};

}  // namespace vorlantic
