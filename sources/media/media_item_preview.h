#pragma once

// The small pictures and durations of the media panels' rows: one observable preview
// per file and kind, read in the background one file at a time, at most 400 kept.

#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/observation.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

class TaskQueue;
class SerialQueue;

struct MediaItemPreviewContent {
  struct Picture {
    PixelBuffer image;
    std::optional<double> duration;
    bool operator==(const Picture&) const = default;
  };
  struct SoundOnly {
    std::optional<double> duration;
    bool operator==(const SoundOnly&) const = default;
  };
  struct NoPicture {
    std::optional<double> duration;
    bool operator==(const NoPicture&) const = default;
  };
  struct Loading {
    bool operator==(const Loading&) const = default;
  };
  struct Unavailable {
    bool operator==(const Unavailable&) const = default;
  };
  using Value = std::variant<Picture, SoundOnly, NoPicture, Loading, Unavailable>;

  Value value = Loading{};
  bool operator==(const MediaItemPreviewContent&) const = default;

  // "picture", "soundOnly", "noPicture", "loading" or "unavailable".
  std::string caseName() const;
  std::optional<double> duration() const;
};

struct MediaItemPreviewReader {
  enum class Kind { media, image };

  // Thumbnail within 256 pixels for an image; for media a frame within 256 × 144 near a
  // tenth of the duration (at most 5 s), or sound only. Blocks: run it in the background.
  static MediaItemPreviewContent read(const std::filesystem::path& file, Kind kind);
  // The requested frame time for a duration.
  static double frameTime(std::optional<double> duration);
};

std::string toString(MediaItemPreviewReader::Kind kind);

// Observed by the rows; its content goes from loading to the final content once.
class MediaItemPreview {
 public:
  MediaItemPreviewContent content() const { return content_.get(); }
  const Observable<MediaItemPreviewContent>& observableContent() const { return content_; }
  void setContent(MediaItemPreviewContent content) { content_.set(std::move(content)); }

 private:
  Observable<MediaItemPreviewContent> content_{MediaItemPreviewContent{}};
};

// One per open show; main queue only.
class MediaItemPreviewCache {
 public:
  using Read = std::function<MediaItemPreviewContent(const std::filesystem::path&,
                                                     MediaItemPreviewReader::Kind)>;
  static constexpr std::size_t capacity = 400;

  // The reads run on `worker` (a background queue of its own when null); results come
  // back on the main queue.
  explicit MediaItemPreviewCache(Read read = &MediaItemPreviewReader::read,
                                 TaskQueue* worker = nullptr);
  ~MediaItemPreviewCache();
  MediaItemPreviewCache(const MediaItemPreviewCache&) = delete;
  MediaItemPreviewCache& operator=(const MediaItemPreviewCache&) = delete;

  // The same object while the entry stays cached.
  std::shared_ptr<MediaItemPreview> preview(const std::filesystem::path& file,
                                            MediaItemPreviewReader::Kind kind);

  bool isReading() const { return state_->isReading; }

 private:
  struct Request {
    std::filesystem::path file;
    MediaItemPreviewReader::Kind kind;
    std::shared_ptr<MediaItemPreview> preview;
  };
  struct State {
    Read read;
    TaskQueue* worker = nullptr;
    std::deque<Request> pending;
    bool isReading = false;
  };
  static void readNext(const std::shared_ptr<State>& state);

  std::unique_ptr<SerialQueue> ownWorker_;
  std::shared_ptr<State> state_;
  std::map<std::string,
           std::pair<std::shared_ptr<MediaItemPreview>, std::list<std::string>::iterator>>
      previews_;
  std::list<std::string> recency_;  // least recent first
};

}  // namespace vorlantic
