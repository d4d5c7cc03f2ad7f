#pragma once

// The show's captured clips by bucket, with the operator's bucket and clip selection,
// whether a capture is being written and the clips' thumbnails. Main queue only. It owns
// the deletion of clip files, which waits while a file is playing.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "model/outputs/replay_settings.h"
#include "platform/observation.h"
#include "platform/serial_queue.h"
#include "platform/uuid.h"
#include "sources/replay/replay_clip.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

class ReplayThumbnail {
 public:
  const Observable<std::optional<PixelBuffer>>& image() const { return image_; }
  // Only a different picture is announced.
  void set(std::optional<PixelBuffer> image);

 private:
  Observable<std::optional<PixelBuffer>> image_;
};

class ReplayLibraryController : public std::enable_shared_from_this<ReplayLibraryController> {
 public:
  using ClipsByBucket = std::map<Uuid, std::vector<ReplayClip>>;

  ReplayLibraryController();
  ~ReplayLibraryController();
  ReplayLibraryController(const ReplayLibraryController&) = delete;
  ReplayLibraryController& operator=(const ReplayLibraryController&) = delete;

  // Published values.
  const Observable<ClipsByBucket>& clipsByBucketIDValue() const { return clipsByBucketID_; }
  const Observable<std::optional<Uuid>>& selectedBucketIDValue() const { return selectedBucketID_; }
  const Observable<std::optional<Uuid>>& selectedClipIDValue() const { return selectedClipID_; }
  const Observable<bool>& isCapturingValue() const { return isCapturing_; }
  ClipsByBucket clipsByBucketID() const { return clipsByBucketID_.get(); }
  std::optional<Uuid> selectedBucketID() const { return selectedBucketID_.get(); }
  std::optional<Uuid> selectedClipID() const { return selectedClipID_.get(); }
  bool isCapturing() const { return isCapturing_.get(); }
  // Told after every change of clips or selection.
  const Subject<>& changes() const { return changes_; }

  // The owner replaces the clips as a whole (when the list was read) and sets the
  // selection and the capture count.
  void setClipsByBucketID(ClipsByBucket clips);
  void setSelectedClipID(std::optional<Uuid> id);
  void setSelectedBucketID(std::optional<Uuid> id);
  std::int64_t activeCaptureCount() const { return activeCaptureCount_; }
  void captureStarted();
  void captureEnded();

  std::vector<ReplayClip> clips(const Uuid& in) const;
  std::vector<ReplayClip> allClips() const;
  std::optional<Uuid> resolvedBucketID(const std::vector<ReplayBucketDefinition>& in) const;
  std::optional<ReplayClip> selectedClip(const Uuid& in) const;
  void selectBucket(const Uuid& id);
  void selectClip(const Uuid& id);
  std::optional<ReplayClip> selectAdjacentClip(std::int64_t offset,
                                               const std::vector<ReplayBucketDefinition>& in);
  void add(const ReplayClip& clip);
  void delete_(const ReplayClip& clip);
  void clear(const Uuid& bucketID);
  void discardBuckets(const std::vector<ReplayBucketDefinition>& missingFrom);
  void move(const ReplayClip& clip, const Uuid& toBucket);
  void move(const ReplayClip& clip, std::int64_t by);
  void move(const Uuid& dragged, const Uuid& relativeTo, bool placesAfter, const Uuid& in);
  bool canMove(const ReplayClip& clip, std::int64_t by) const;
  std::optional<ReplayClip> retrim(const Uuid& clipID,
                                   const std::function<ReplayClip(const ReplayClip&)>& change);
  std::shared_ptr<ReplayThumbnail> thumbnail(const ReplayClip& clip);
  void setFilesPlaying(std::set<std::filesystem::path> files);

  std::function<void()> selectionDidChange;
  std::function<void()> clipsDidChange;

  // The thumbnail's picture: decoded nearest the time (within half a second), fitted
  // into 320 × 180. None when the file gives none.
  static std::optional<PixelBuffer> thumbnailImage(const std::filesystem::path& url,
                                                   double seconds);
  // Removes a regular file, never a folder; failures are ignored.
  static void removeClipFile(const std::filesystem::path& url);
  // Waits until the removals and thumbnails asked so far are done (for tests).
  void waitForBackgroundWork();
  // Where the show's clip list is saved and read, one after the other in call order, so
  // that an earlier save can never land after a later one.
  SerialQueue& manifestQueue() { return *manifest_; }

 private:
  void publishClips(ClipsByBucket clips);
  void runSelectionDidChange();
  void runClipsDidChange();
  void remove(const std::filesystem::path& fileAt);
  void generateThumbnail(const ReplayClip& clip, const std::shared_ptr<ReplayThumbnail>& into);

  Observable<ClipsByBucket> clipsByBucketID_;
  Observable<std::optional<Uuid>> selectedBucketID_;
  Observable<std::optional<Uuid>> selectedClipID_;
  Observable<bool> isCapturing_{false};
  Subject<> changes_;
  std::map<Uuid, std::shared_ptr<ReplayThumbnail>> thumbnails_;
  std::set<std::filesystem::path> filesPlaying_;
  std::set<std::filesystem::path> filesToRemoveAfterPlayout_;
  std::int64_t activeCaptureCount_ = 0;
  std::unique_ptr<SerialQueue> background_;
  std::unique_ptr<SerialQueue> manifest_;
};

}  // namespace vorlantic
