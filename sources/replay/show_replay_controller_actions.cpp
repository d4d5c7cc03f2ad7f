// The replay controller's library actions: deletions, clearing, buckets and selection.

#include <algorithm>

#include "sources/replay/replay_library_controller.h"
#include "sources/replay/show_replay_controller.h"

namespace vorlantic {

namespace {

std::string clipName(const ReplayClip& clip) { return clip.url.stem().string(); }

std::string trimmed(const std::string& text) {
  const auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
  return first < last ? std::string(first, last) : std::string();
}

}  // namespace

void ShowReplayController::requestLastReplayClipDeletion(bool asksFirst) const {
  if (!environment.show || !replayLibrary) return;
  const Show show = environment.show();
  const auto byBucket = replayLibrary->clipsByBucketID();
  std::optional<ReplayClip> newest;
  for (const ReplayBucketDefinition& bucket : show.replay.buckets) {
    const auto found = byBucket.find(bucket.id);
    if (found == byBucket.end()) continue;
    // Only a strictly later clip replaces the kept one: among equal times the first wins.
    for (const ReplayClip& clip : found->second)
      if (!newest || clip.capturedAt > newest->capturedAt) newest = clip;
  }
  if (!newest || !environment.requestLastReplayClipDeletion) return;
  environment.requestLastReplayClipDeletion(
      clipName(*newest), asksFirst,
      [library = replayLibrary, clip = *newest] { library->delete_(clip); });
}

void ShowReplayController::requestSelectedReplayClipDeletion(bool asksFirst) const {
  if (!environment.show || !replayLibrary) return;
  const auto bucket = replayLibrary->resolvedBucketID(environment.show().replay.buckets);
  if (!bucket) return;
  const auto clip = replayLibrary->selectedClip(*bucket);
  if (!clip || !environment.requestSelectedReplayClipDeletion) return;
  const ShowReplayController self = *this;
  environment.requestSelectedReplayClipDeletion(clipName(*clip), asksFirst, [self, clip = *clip] {
    self.replayLibrary->delete_(clip);
    self.synchronizeReplayIdleFrame();
  });
}

void ShowReplayController::requestReplayBucketClear(const std::optional<Uuid>& bucketID,
                                                    bool asksFirst) const {
  if (!environment.show || !replayLibrary) return;
  const Show show = environment.show();
  const ReplayBucketDefinition* bucket = nullptr;
  if (bucketID) {
    for (const auto& each : show.replay.buckets)
      if (each.id == *bucketID) {
        bucket = &each;
        break;
      }
  } else if (const auto current = replayLibrary->resolvedBucketID(show.replay.buckets)) {
    for (const auto& each : show.replay.buckets)
      if (each.id == *current) {
        bucket = &each;
        break;
      }
  }
  if (!bucket || !environment.requestReplayBucketClear) return;
  const auto count = static_cast<std::int64_t>(replayLibrary->clips(bucket->id).size());
  std::optional<ReplayBucketClearing> about;
  if (count > 0) about = ReplayBucketClearing{bucket->name, count};
  environment.requestReplayBucketClear(
      about, asksFirst, [library = replayLibrary, id = bucket->id] { library->clear(id); });
}

void ShowReplayController::addReplayBucket() const {
  if (!environment.show || !environment.setBuckets) return;
  std::vector<ReplayBucketDefinition> buckets = environment.show().replay.buckets;
  ReplayBucketDefinition added;
  added.id = Uuid::random();
  added.name = "Bucket " + std::to_string(buckets.size() + 1);
  buckets.push_back(added);
  environment.setBuckets(std::move(buckets));
}

void ShowReplayController::renameReplayBucket(const Uuid& id, const std::string& to) const {
  if (!environment.show || !environment.setBuckets) return;
  const std::string name = trimmed(to);
  if (name.empty()) return;
  std::vector<ReplayBucketDefinition> buckets = environment.show().replay.buckets;
  const auto found =
      std::find_if(buckets.begin(), buckets.end(),
                   [&](const ReplayBucketDefinition& each) { return each.id == id; });
  if (found == buckets.end()) return;
  found->name = name;
  environment.setBuckets(std::move(buckets));
}

void ShowReplayController::deleteReplayBucket(const Uuid& id) const {
  if (!environment.show || !environment.setBuckets) return;
  std::vector<ReplayBucketDefinition> buckets = environment.show().replay.buckets;
  if (buckets.size() <= 1) return;  // the last bucket stays
  std::erase_if(buckets, [&](const ReplayBucketDefinition& each) { return each.id == id; });
  environment.setBuckets(buckets);
  if (replayLibrary) replayLibrary->discardBuckets(buckets);
}

void ShowReplayController::selectAdjacentReplayBucket(int by) const {
  if (!environment.show || !replayLibrary) return;
  const auto buckets = environment.show().replay.buckets;
  const auto n = static_cast<std::int64_t>(buckets.size());
  if (n == 0) return;
  std::int64_t position = 0;
  if (const auto current = replayLibrary->resolvedBucketID(buckets))
    for (std::int64_t i = 0; i < n; ++i)
      if (buckets[static_cast<std::size_t>(i)].id == *current) position = i;
  const std::int64_t index = ((position + by) % n + n) % n;
  replayLibrary->selectBucket(buckets[static_cast<std::size_t>(index)].id);
}

void ShowReplayController::stepReplaySelection(int by) const {
  if (!environment.show || !replayLibrary) return;
  const auto bucket = replayLibrary->resolvedBucketID(environment.show().replay.buckets);
  if (!bucket) return;
  const std::vector<ReplayClip> clips = replayLibrary->clips(*bucket);
  if (clips.empty()) return;
  std::int64_t position = 0;
  if (const auto selected = replayLibrary->selectedClip(*bucket))
    for (std::size_t i = 0; i < clips.size(); ++i)
      if (clips[i].id == selected->id) position = static_cast<std::int64_t>(i);
  const std::int64_t index =
      std::clamp<std::int64_t>(position + by, 0, static_cast<std::int64_t>(clips.size()) - 1);
  replayLibrary->selectClip(clips[static_cast<std::size_t>(index)].id);
}

}  // namespace vorlantic
