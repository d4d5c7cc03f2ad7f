// The replay controller's playback: sequences of clips on the replay input, brought to air
// on Program or as an overlay, and what follows when the input leaves Program or a
// sequence ends.

#include <algorithm>
#include <set>

#include "model/journal/journal_line.h"
#include "sources/framework/program_source_membership_resolver.h"
#include "sources/framework/show_source_commands.h"
#include "sources/replay/replay_library_controller.h"
#include "sources/replay/replay_sequence_controller.h"
#include "sources/replay/show_replay_controller.h"
#include "video/switcher_controller.h"

namespace vorlantic {

SwitcherCommand ShowReplayController::replayTransitionCommand(const Show& show) {
  const std::int64_t milliseconds = show.replay.interClipFadeMilliseconds;
  if (milliseconds >= 1 && milliseconds <= SwitcherFadeDuration::maximumMilliseconds)
    return SwitcherCommand::Fade{SwitcherFadeDuration{milliseconds},
                                 SwitcherTransitionButton::fade};
  return SwitcherCommand::Cut{};
}

ReplayPlaybackSequence ShowReplayController::sequence(const std::vector<ReplayClip>& clips,
                                                      const Show& show) {
  ReplayPlaybackSequence made;
  made.id = Uuid::random();
  for (const ReplayClip& clip : clips) made.clips.push_back(playbackClip(clip));
  made.fadeSeconds =
      std::max(0.0, static_cast<double>(show.replay.interClipFadeMilliseconds) / 1000.0);
  made.speed = std::clamp(show.replay.playbackSpeed, 0.25, 2.0);
  return made;
}

void ShowReplayController::startReplay(const std::vector<ReplayClip>& clips,
                                       bool takesProgram) const {
  if (!environment.show) return;
  const Show show = environment.show();
  const auto inputID = show.replayInputID();
  if (!inputID || clips.empty()) return;
  const SwitcherCommand transition = replayTransitionCommand(show);
  const bool asOverlay = show.replay.playsAsOverlay;
  const ReplayPlaybackSequence playout = sequence(clips, show);
  if (replaySequences) replaySequences->willPlay(playout.id, asOverlay);
  if (replayLibrary) {
    std::set<std::filesystem::path> files;
    for (const ReplayClip& clip : clips) files.insert(clip.url);
    replayLibrary->setFilesPlaying(std::move(files));
  }
  if (sources) sources->playReplay(*inputID, playout);
  if (!takesProgram || !switcher) return;
  if (asOverlay) {
    if (!environment.show().isReplayOverlayOnAir()) switcher->takeOverlay(*inputID, transition);
    return;
  }
  if (switcher->currentState().programInputID == *inputID) return;
  switcher->send(SwitcherCommand::SelectPreview{*inputID}, SwitcherCommandOrigin::operator_);
  switcher->send(transition, SwitcherCommandOrigin::operator_);
}

void ShowReplayController::playReplayBucket(const std::optional<Uuid>& id) const {
  if (!environment.show || !replayLibrary) return;
  const auto buckets = environment.show().replay.buckets;
  std::optional<Uuid> bucket;
  if (id) {
    if (std::any_of(buckets.begin(), buckets.end(),
                    [&](const ReplayBucketDefinition& each) { return each.id == *id; }))
      bucket = id;
  } else {
    bucket = replayLibrary->resolvedBucketID(buckets);
  }
  if (!bucket) return;
  startReplay(replayLibrary->clips(*bucket), true);
}

void ShowReplayController::playReplay(bool everyBucket) const {
  if (!environment.show || !replayLibrary) return;
  const auto buckets = environment.show().replay.buckets;
  std::vector<Uuid> ids;
  if (everyBucket) {
    for (const auto& bucket : buckets) ids.push_back(bucket.id);
  } else if (const auto current = replayLibrary->resolvedBucketID(buckets)) {
    ids.push_back(*current);
  }
  const auto byBucket = replayLibrary->clipsByBucketID();
  std::vector<ReplayClip> clips;
  for (const Uuid& id : ids)
    if (const auto found = byBucket.find(id); found != byBucket.end())
      clips.insert(clips.end(), found->second.begin(), found->second.end());
  startReplay(clips, true);
}

void ShowReplayController::playSelectedReplayClip() const {
  if (!environment.show || !replayLibrary) return;
  const auto bucket = replayLibrary->resolvedBucketID(environment.show().replay.buckets);
  if (!bucket) return;
  if (const auto clip = replayLibrary->selectedClip(*bucket)) startReplay({*clip}, true);
}

void ShowReplayController::startSelectedReplayClipForOverlay() const {
  if (!environment.show || !replayLibrary) return;
  // The take that a start makes calls back here: the sequence it started plays already.
  if (replaySequences && replaySequences->isPlaying()) return;
  const auto bucket = replayLibrary->resolvedBucketID(environment.show().replay.buckets);
  if (!bucket) return;
  if (const auto clip = replayLibrary->selectedClip(*bucket)) startReplay({*clip}, false);
}

void ShowReplayController::replayDidLeaveProgram() const {
  if (!environment.show || !replaySequences || !switcher) return;
  const Show show = environment.show();
  const auto inputID = show.replayInputID();
  if (!inputID || !replaySequences->isPlaying() || replaySequences->isPlayingAsOverlay()) return;
  const SwitcherRuntimeState state = switcher->currentState();
  std::set<Uuid> onAir;
  if (state.programInputID) onAir.insert(*state.programInputID);
  if (state.transition && state.transition->targetInputID)
    onAir.insert(*state.transition->targetInputID);
  if (ProgramSourceMembershipResolver(show.inputs).members(onAir).contains(*inputID)) return;
  if (environment.journal)
    environment.journal(JournalLevel::info, "Replay stopped: it left Program");
  stopReplayPlayback();
}

void ShowReplayController::replaySequenceDidFinish(const Uuid& sequenceID) const {
  if (!environment.show || !replaySequences) return;
  const Show show = environment.show();
  const auto inputID = show.replayInputID();
  if (!inputID || replaySequences->runningSequenceID() != sequenceID) return;
  const SwitcherCommand transition = replayTransitionCommand(show);
  if (replaySequences->isPlayingAsOverlay()) {
    replaySequences->setRunningSequenceID(std::nullopt);
    if (show.isReplayOverlayOnAir() && switcher) switcher->takeOverlay(*inputID, transition);
  } else {
    const SwitcherRuntimeState state = switcher ? switcher->currentState() : SwitcherRuntimeState{};
    replaySequences->setRunningSequenceID(std::nullopt);
    if (state.programInputID == *inputID) {
      if (state.previewInputID && *state.previewInputID != *inputID)
        switcher->send(transition, SwitcherCommandOrigin::operator_);
      else
        replaySequences->setEndedHoldingLastFrame(true);
    }
  }
  if (replayLibrary) replayLibrary->setFilesPlaying({});
}

void ShowReplayController::stopReplayPlayback() const {
  if (!environment.show) return;
  const auto inputID = environment.show().replayInputID();
  if (!inputID) return;
  if (replaySequences) replaySequences->setRunningSequenceID(std::nullopt);
  if (replayLibrary) replayLibrary->setFilesPlaying({});
  if (sources) sources->stopReplay(*inputID);
}

void ShowReplayController::setReplayPlaysAsOverlay(bool playsAsOverlay) const {
  if (environment.setPlaysAsOverlay) environment.setPlaysAsOverlay(playsAsOverlay);
  if (!environment.show) return;
  const Show show = environment.show();
  const auto inputID = show.replayInputID();
  if (!inputID) return;
  for (const ShowInput& input : show.inputs) {
    if (input.id != *inputID) continue;
    ShowInput changed = input;
    if (playsAsOverlay && !changed.overlayPlacement)
      changed.overlayPlacement = InputOverlayPlacement{OverlayPriority{1}, false, std::nullopt};
    else if (!playsAsOverlay && changed.overlayPlacement)
      changed.overlayPlacement.reset();
    if (changed.overlayPlacement != input.overlayPlacement && environment.commitInputUpdate)
      (void)environment.commitInputUpdate(changed);
    return;
  }
}

void ShowReplayController::trimReplayClip(const Uuid& clipID, const ReplayTrimEdit& edit) const {
  if (!environment.show || !replayLibrary) return;
  const Show show = environment.show();
  const auto inputID = show.replayInputID();
  if (!inputID) return;
  if (replaySequences && replaySequences->isPlaying()) return;
  if (switcher && switcher->currentState().programInputID == *inputID) return;
  if (show.isReplayOverlayOnAir()) return;
  const auto changed =
      replayLibrary->retrim(clipID, [&edit](const ReplayClip& clip) { return edit.applied(clip); });
  if (changed && environment.journal)
    environment.journal(JournalLevel::info, ReplayTrimJournal::line(*changed));
}

}  // namespace vorlantic
