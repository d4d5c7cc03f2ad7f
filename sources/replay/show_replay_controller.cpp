#include "sources/replay/show_replay_controller.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/log.h"
#include "platform/main_queue.h"
#include "sources/framework/show_source_commands.h"
#include "sources/replay/replay_library_controller.h"
#include "sources/replay/replay_sequence_controller.h"
#include "sources/replay/show_replay_buffer.h"

namespace vorlantic {

namespace show_replay {

std::optional<std::string> replayFolderPath(const Show& show) {
  for (const ShowInput& input : show.inputs)
    if (const auto* replay = input.source.as<ReplayInputSettings>()) return replay->folderPath;
  return std::nullopt;
}

void journal(const ShowReplayController::Environment& environment, JournalLevel level,
             std::string text) {
  if (environment.journal) environment.journal(level, std::move(text));
}

}  // namespace show_replay

std::filesystem::path ShowReplayController::replayClipFolder(const Show& show) const {
  const auto folder = environment.showFolder ? environment.showFolder() : std::nullopt;
  return ReplayClipStore::clipFolder(show_replay::replayFolderPath(show), folder, show.id);
}

ReplayPlaybackClip ShowReplayController::playbackClip(const ReplayClip& clip) {
  const double d = clip.durationSeconds;
  ReplayPlaybackClip playback;
  playback.id = clip.id;
  playback.url = clip.url;
  const double in =
      clip.trimStartSeconds && *clip.trimStartSeconds > 0 ? *clip.trimStartSeconds : 0;
  playback.startSeconds = std::min(in, d);
  const double end = std::min(clip.trimEndSeconds.value_or(d), d);
  playback.durationSeconds =
      std::max(0.0, std::max(end, playback.startSeconds) - playback.startSeconds);
  playback.label = clip.label();
  playback.fileDurationSeconds = std::max(d, playback.startSeconds + playback.durationSeconds);
  return playback;
}

void ShowReplayController::captureReplay(std::optional<std::int64_t> seconds) const {
  if (!replayLibrary || !replayOutput || !environment.show) return;
  const Show show = environment.show();
  const Uuid bucket = replayLibrary->resolvedBucketID(show.replay.buckets)
                          .value_or(ReplayBucketDefinition::defaultBucketID());
  std::int64_t length = seconds.value_or(show.replay.captureSeconds);
  if (replayLibrary->activeCaptureCount() >= maximumConcurrentCaptures) {
    VorlanticLog::video().default_("A replay capture was refused: {} are already being written",
                                   maximumConcurrentCaptures);
    return;
  }
  length = std::min(length, show.replay.ringDurationSeconds);
  replayLibrary->captureStarted();

  const Show now = environment.show();
  const auto folderPath = show_replay::replayFolderPath(now);
  const auto showFolder = environment.showFolder ? environment.showFolder() : std::nullopt;
  const ShowReplayController self = *this;
  replayOutput->capture(
      length, bucket, show.id, folderPath, showFolder,
      static_cast<int>(show.replay.audio.bitrateKilobitsPerSecond),
      static_cast<int>(show.audio.sampleRate.hertz), [self](ReplayCaptureResult result) {
        if (auto* clip = std::get_if<ReplayClip>(&result)) {
          const Show current = self.environment.show();
          const auto& buckets = current.replay.buckets;
          const bool bucketKept = std::any_of(
              buckets.begin(), buckets.end(),
              [&](const ReplayBucketDefinition& each) { return each.id == clip->bucketID; });
          if (!bucketKept) {
            if (const auto fallback = self.replayLibrary->resolvedBucketID(buckets))
              clip->bucketID = *fallback;
          }
          self.replayLibrary->add(*clip);
          self.replayOutput->setCaptureError(std::nullopt);
          self.synchronizeReplayIdleFrame();
          std::string line = fmt::format("Replay captured: {:.1f}s", clip->durationSeconds);
          if (clip->shortfallSeconds > 0)
            line += fmt::format(", {:.1f}s short of what was asked for", clip->shortfallSeconds);
          line += " \u2014 " + clip->url.filename().string() + " " +
                  self.replayOutput->locationText(clip->url.parent_path());
          show_replay::journal(self.environment, JournalLevel::info, std::move(line));
        } else {
          const std::string& text = std::get<ReplayCaptureFailure>(result).description;
          self.replayOutput->setCaptureError(text);
          VorlanticLog::video().error("A replay clip could not be captured: {}", text);
          show_replay::journal(self.environment, JournalLevel::notice, "Replay capture failed");
        }
        self.replayLibrary->captureEnded();
      });
}

void ShowReplayController::synchronizeReplayIdleFrame() const {
  if (!environment.show || !replayLibrary) return;
  const Show show = environment.show();
  const auto inputID = show.replayInputID();
  if (!inputID) return;
  if (replaySequences && replaySequences->isPlaying()) return;
  const auto bucket = replayLibrary->resolvedBucketID(show.replay.buckets);
  if (!bucket) return;
  std::optional<ReplayPlaybackClip> clip;
  if (const auto selected = replayLibrary->selectedClip(*bucket)) clip = playbackClip(*selected);
  if (sources) sources->showReplayIdle(*inputID, clip);
}

void ShowReplayController::saveReplayManifest() const {
  if (!environment.show || !replayLibrary) return;
  const std::filesystem::path folder = replayClipFolder(environment.show());
  ReplayClipManifest manifest{replayLibrary->allClips()};
  replayLibrary->manifestQueue().async(
      [folder, manifest = std::move(manifest)] { manifest.write(folder); });
}

void ShowReplayController::loadReplayClips() const {
  if (!environment.show || !replayLibrary) return;
  const Show show = environment.show();
  const std::filesystem::path folder = replayClipFolder(show);
  std::set<Uuid> bucketIDs;
  for (const auto& bucket : show.replay.buckets) bucketIDs.insert(bucket.id);
  const ShowReplayController self = *this;
  // Read behind any save asked before, so that it reads what that save wrote.
  replayLibrary->manifestQueue().async([self, folder, bucketIDs] {
    auto clips = ReplayClipManifest::load(folder);
    MainQueue::shared().async([self, bucketIDs, clips = std::move(clips)]() mutable {
      const Show current = self.environment.show();
      std::optional<Uuid> fallback;
      if (!current.replay.buckets.empty()) fallback = current.replay.buckets.front().id;
      ReplayLibraryController::ClipsByBucket grouped;
      for (ReplayClip& clip : clips) {
        if (bucketIDs.count(clip.bucketID) == 0 && fallback) clip.bucketID = *fallback;
        grouped[clip.bucketID].push_back(std::move(clip));
      }
      self.replayLibrary->setClipsByBucketID(std::move(grouped));
      self.replayLibrary->setSelectedClipID(std::nullopt);
      self.synchronizeReplayIdleFrame();
    });
  });
}

}  // namespace vorlantic
