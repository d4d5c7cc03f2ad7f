#include "sources/replay/replay_library_controller.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <system_error>

#include "platform/main_queue.h"
#include "sources/media/media_file_reader.h"
#include "video/image/image_scaler.h"

namespace vorlantic {

void ReplayThumbnail::set(std::optional<PixelBuffer> image) {
  const auto current = image_.get();
  if (current.has_value() == image.has_value() && (!image || current->data() == image->data()))
    return;
  image_.set(std::move(image));
}

ReplayLibraryController::ReplayLibraryController()
    : background_(std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.replay-library")),
      manifest_(std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.replay-manifest")) {}

// The queue drains what was asked before it goes; thumbnails that land later find no
// library and are dropped.
ReplayLibraryController::~ReplayLibraryController() = default;

void ReplayLibraryController::publishClips(ClipsByBucket clips) {
  clipsByBucketID_.set(std::move(clips));
  changes_.send();
}

void ReplayLibraryController::runSelectionDidChange() {
  changes_.send();
  if (selectionDidChange) selectionDidChange();
}

void ReplayLibraryController::runClipsDidChange() {
  if (clipsDidChange) clipsDidChange();
}

void ReplayLibraryController::setClipsByBucketID(ClipsByBucket clips) {
  publishClips(std::move(clips));
}

void ReplayLibraryController::setSelectedClipID(std::optional<Uuid> id) {
  selectedClipID_.set(id);
  changes_.send();
}

void ReplayLibraryController::setSelectedBucketID(std::optional<Uuid> id) {
  selectedBucketID_.set(id);
  changes_.send();
}

void ReplayLibraryController::captureStarted() {
  activeCaptureCount_ += 1;
  isCapturing_.set(true);
}

void ReplayLibraryController::captureEnded() {
  activeCaptureCount_ = std::max<std::int64_t>(0, activeCaptureCount_ - 1);
  isCapturing_.set(activeCaptureCount_ > 0);
}

std::vector<ReplayClip> ReplayLibraryController::clips(const Uuid& in) const {
  const auto all = clipsByBucketID_.get();
  const auto found = all.find(in);
  return found == all.end() ? std::vector<ReplayClip>{} : found->second;
}

std::vector<ReplayClip> ReplayLibraryController::allClips() const {
  std::vector<ReplayClip> every;
  for (const auto& [bucket, list] : clipsByBucketID_.get())
    every.insert(every.end(), list.begin(), list.end());
  return every;
}

std::optional<Uuid> ReplayLibraryController::resolvedBucketID(
    const std::vector<ReplayBucketDefinition>& in) const {
  if (const auto selected = selectedBucketID_.get()) {
    for (const auto& bucket : in)
      if (bucket.id == *selected) return *selected;
  }
  if (in.empty()) return std::nullopt;
  return in.front().id;
}

std::optional<ReplayClip> ReplayLibraryController::selectedClip(const Uuid& in) const {
  const auto list = clips(in);
  if (const auto selected = selectedClipID_.get()) {
    for (const auto& clip : list)
      if (clip.id == *selected) return clip;
  }
  if (list.empty()) return std::nullopt;
  return list.front();
}

void ReplayLibraryController::selectBucket(const Uuid& id) {
  if (selectedBucketID_.get() == id) return;
  selectedBucketID_.set(id);
  selectedClipID_.set(std::nullopt);
  runSelectionDidChange();
  runClipsDidChange();
}

void ReplayLibraryController::selectClip(const Uuid& id) {
  if (selectedClipID_.get() == id) return;
  selectedClipID_.set(id);
  runSelectionDidChange();
}

std::optional<ReplayClip> ReplayLibraryController::selectAdjacentClip(
    std::int64_t offset, const std::vector<ReplayBucketDefinition>& in) {
  const auto bucket = resolvedBucketID(in);
  if (!bucket) return std::nullopt;
  const auto list = clips(*bucket);
  if (list.empty()) return std::nullopt;
  std::int64_t current = 0;
  if (const auto selected = selectedClip(*bucket)) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].id == selected->id) current = static_cast<std::int64_t>(i);
  }
  const auto last = static_cast<std::int64_t>(list.size()) - 1;
  const std::int64_t index = std::clamp(current + offset, std::int64_t{0}, last);
  if (selectedBucketID_.get() != *bucket) selectedBucketID_.set(*bucket);
  const ReplayClip& chosen = list[static_cast<std::size_t>(index)];
  selectClip(chosen.id);
  return chosen;
}

void ReplayLibraryController::add(const ReplayClip& clip) {
  auto all = clipsByBucketID_.get();
  all[clip.bucketID].push_back(clip);
  publishClips(std::move(all));
  selectedClipID_.set(clip.id);
  changes_.send();
  runClipsDidChange();
}

void ReplayLibraryController::delete_(const ReplayClip& clip) {
  auto all = clipsByBucketID_.get();
  if (const auto found = all.find(clip.bucketID); found != all.end()) {
    std::erase_if(found->second, [&](const ReplayClip& each) { return each.id == clip.id; });
    publishClips(std::move(all));
  }
  thumbnails_.erase(clip.id);
  if (selectedClipID_.get() == clip.id) selectedClipID_.set(std::nullopt);
  remove(clip.url);
  runSelectionDidChange();
  runClipsDidChange();
}

void ReplayLibraryController::clear(const Uuid& bucketID) {
  auto all = clipsByBucketID_.get();
  std::vector<ReplayClip> removed;
  if (const auto found = all.find(bucketID); found != all.end()) {
    removed = std::move(found->second);
    all.erase(found);
    publishClips(std::move(all));
  }
  for (const ReplayClip& clip : removed) {
    thumbnails_.erase(clip.id);
    remove(clip.url);
  }
  selectedClipID_.set(std::nullopt);
  runSelectionDidChange();
  runClipsDidChange();
}

void ReplayLibraryController::discardBuckets(
    const std::vector<ReplayBucketDefinition>& missingFrom) {
  std::vector<Uuid> gone;
  for (const auto& [bucket, list] : clipsByBucketID_.get()) {
    const bool kept =
        std::any_of(missingFrom.begin(), missingFrom.end(),
                    [&](const ReplayBucketDefinition& each) { return each.id == bucket; });
    if (!kept) gone.push_back(bucket);
  }
  for (const Uuid& bucket : gone) clear(bucket);
}

void ReplayLibraryController::move(const ReplayClip& clip, const Uuid& toBucket) {
  if (clip.bucketID == toBucket) return;
  auto all = clipsByBucketID_.get();
  if (const auto found = all.find(clip.bucketID); found != all.end())
    std::erase_if(found->second, [&](const ReplayClip& each) { return each.id == clip.id; });
  ReplayClip moved = clip;
  moved.bucketID = toBucket;
  all[toBucket].push_back(std::move(moved));
  publishClips(std::move(all));
  if (selectedClipID_.get() == clip.id) selectedClipID_.set(std::nullopt);
  runSelectionDidChange();
  runClipsDidChange();
}

void ReplayLibraryController::move(const ReplayClip& clip, std::int64_t by) {
  auto all = clipsByBucketID_.get();
  const auto found = all.find(clip.bucketID);
  if (found == all.end()) return;
  auto& list = found->second;
  const auto at = std::find_if(list.begin(), list.end(),
                               [&](const ReplayClip& each) { return each.id == clip.id; });
  if (at == list.end()) return;
  const auto index = static_cast<std::int64_t>(at - list.begin());
  const std::int64_t target = index + by;
  if (target < 0 || target >= static_cast<std::int64_t>(list.size())) return;
  std::swap(list[static_cast<std::size_t>(index)], list[static_cast<std::size_t>(target)]);
  publishClips(std::move(all));
  runClipsDidChange();
}

void ReplayLibraryController::move(const Uuid& dragged, const Uuid& relativeTo, bool placesAfter,
                                   const Uuid& in) {
  if (dragged == relativeTo) return;
  auto all = clipsByBucketID_.get();
  const auto found = all.find(in);
  if (found == all.end()) return;
  auto& list = found->second;
  const auto at = std::find_if(list.begin(), list.end(),
                               [&](const ReplayClip& each) { return each.id == dragged; });
  if (at == list.end()) return;
  const auto oldIndex = at - list.begin();
  ReplayClip moving = *at;
  list.erase(at);
  const auto target = std::find_if(list.begin(), list.end(),
                                   [&](const ReplayClip& each) { return each.id == relativeTo; });
  if (target == list.end()) {
    list.insert(list.begin() + oldIndex, std::move(moving));
    publishClips(std::move(all));
    return;
  }
  list.insert(placesAfter ? target + 1 : target, std::move(moving));
  publishClips(std::move(all));
  runClipsDidChange();
}

bool ReplayLibraryController::canMove(const ReplayClip& clip, std::int64_t by) const {
  const auto list = clips(clip.bucketID);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].id != clip.id) continue;
    const std::int64_t target = static_cast<std::int64_t>(i) + by;
    return target >= 0 && target < static_cast<std::int64_t>(list.size());
  }
  return false;
}

std::optional<ReplayClip> ReplayLibraryController::retrim(
    const Uuid& clipID, const std::function<ReplayClip(const ReplayClip&)>& change) {
  auto all = clipsByBucketID_.get();
  for (auto& [bucket, list] : all) {
    for (auto& clip : list) {
      if (clip.id != clipID) continue;
      ReplayClip changed = change(clip);
      if (changed == clip) return std::nullopt;
      clip = changed;
      const Uuid bucketID = bucket;
      publishClips(std::move(all));
      if (const auto found = thumbnails_.find(clipID); found != thumbnails_.end())
        generateThumbnail(changed, found->second);
      const auto selected = selectedClip(bucketID);
      if (selected && selected->id == clipID) runSelectionDidChange();
      runClipsDidChange();
      return changed;
    }
  }
  return std::nullopt;
}

std::shared_ptr<ReplayThumbnail> ReplayLibraryController::thumbnail(const ReplayClip& clip) {
  if (const auto found = thumbnails_.find(clip.id); found != thumbnails_.end())
    return found->second;
  auto made = std::make_shared<ReplayThumbnail>();
  thumbnails_.emplace(clip.id, made);
  generateThumbnail(clip, made);
  return made;
}

void ReplayLibraryController::setFilesPlaying(std::set<std::filesystem::path> files) {
  filesPlaying_ = std::move(files);
  std::vector<std::filesystem::path> due;
  for (auto at = filesToRemoveAfterPlayout_.begin(); at != filesToRemoveAfterPlayout_.end();) {
    if (filesPlaying_.count(*at) == 0) {
      due.push_back(*at);
      at = filesToRemoveAfterPlayout_.erase(at);
    } else {
      ++at;
    }
  }
  for (const auto& file : due) remove(file);
}

void ReplayLibraryController::remove(const std::filesystem::path& fileAt) {
  if (filesPlaying_.count(fileAt) != 0) {
    filesToRemoveAfterPlayout_.insert(fileAt);
    return;
  }
  background_->async([fileAt] { removeClipFile(fileAt); });
}

void ReplayLibraryController::removeClipFile(const std::filesystem::path& url) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(url, error);
  if (error) return;
  // A clip is one file: never a folder, and nothing is removed recursively.
  if (!std::filesystem::is_regular_file(status) && !std::filesystem::is_symlink(status)) return;
  std::filesystem::remove(url, error);
}

void ReplayLibraryController::generateThumbnail(const ReplayClip& clip,
                                                const std::shared_ptr<ReplayThumbnail>& into) {
  const double start =
      std::min(clip.durationSeconds, std::max(0.0, clip.trimStartSeconds.value_or(0)));
  const double at = start + std::max(0.0, clip.playingDurationSeconds() / 3);
  std::weak_ptr<ReplayThumbnail> weak = into;
  background_->async([url = clip.url, at, weak] {
    auto image = thumbnailImage(url, at);
    MainQueue::shared().async([weak, image = std::move(image)]() mutable {
      if (auto thumbnail = weak.lock()) thumbnail->set(std::move(image));
    });
  });
}

std::optional<PixelBuffer> ReplayLibraryController::thumbnailImage(const std::filesystem::path& url,
                                                                   double seconds) {
  try {
    const std::int64_t wanted = std::llround(std::max(0.0, seconds) * 1e9);
    constexpr std::int64_t tolerance = 500'000'000;
    auto reader =
        MediaFileReader::makeReader(url, MediaTrackType::video, std::max(0.0, seconds - 0.5),
                                    std::nullopt, MediaReaderStart::atKeyframe);
    if (!reader) return std::nullopt;
    std::optional<MediaReaderPicture> best;
    while (auto sample = reader->next()) {
      auto* picture = std::get_if<MediaReaderPicture>(&*sample);
      if (picture == nullptr) continue;
      const std::int64_t distance = std::llabs(picture->presentationTimeNanoseconds - wanted);
      if (distance <= tolerance &&
          (!best || distance < std::llabs(best->presentationTimeNanoseconds - wanted)))
        best = *picture;
      if (picture->presentationTimeNanoseconds > wanted + tolerance) break;
    }
    if (!best) return std::nullopt;
    const int width = best->buffer.width();
    const int height = best->buffer.height();
    if (width < 1 || height < 1) return std::nullopt;
    const double scale = std::min({1.0, 320.0 / width, 180.0 / height});
    const int fittedWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int fittedHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
    auto fitted = PixelBuffer::make(fittedWidth, fittedHeight);
    if (!fitted) return std::nullopt;
    ImageScaler scaler;
    if (!scaler.scale(best->buffer, *fitted)) return std::nullopt;
    fitted->publish();
    return fitted;
  } catch (...) {
    return std::nullopt;
  }
}

void ReplayLibraryController::waitForBackgroundWork() {
  background_->sync([] {});
}

}  // namespace vorlantic
