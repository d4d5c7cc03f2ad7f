#include "sources/media/media_item_preview.h"

#include <algorithm>
#include <cmath>

#include "platform/main_queue.h"
#include "platform/serial_queue.h"
#include "sources/image/image_first_picture.h"
#include "sources/media/media_file_reader.h"
#include "video/image/image_scaler.h"

namespace vorlantic {

std::string MediaItemPreviewContent::caseName() const {
  struct Name {
    std::string operator()(const Picture&) const { return "picture"; }
    std::string operator()(const SoundOnly&) const { return "soundOnly"; }
    std::string operator()(const NoPicture&) const { return "noPicture"; }
    std::string operator()(const Loading&) const { return "loading"; }
    std::string operator()(const Unavailable&) const { return "unavailable"; }
  };
  return std::visit(Name{}, value);
}

std::optional<double> MediaItemPreviewContent::duration() const {
  if (const auto* p = std::get_if<Picture>(&value)) return p->duration;
  if (const auto* p = std::get_if<SoundOnly>(&value)) return p->duration;
  if (const auto* p = std::get_if<NoPicture>(&value)) return p->duration;
  return std::nullopt;
}

std::string toString(MediaItemPreviewReader::Kind kind) {
  return kind == MediaItemPreviewReader::Kind::media ? "media" : "image";
}

double MediaItemPreviewReader::frameTime(std::optional<double> duration) {
  if (!duration) return 0;
  return std::min(*duration / 10, 5.0);
}

namespace {

// Fitted within width × height, aspect kept.
std::optional<PixelBuffer> fitted(const PixelBuffer& picture, int width, int height) {
  const double scale = std::min({1.0, static_cast<double>(width) / picture.width(),
                                 static_cast<double>(height) / picture.height()});
  const int w = std::max(1, static_cast<int>(std::lround(picture.width() * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(picture.height() * scale)));
  std::optional<PixelBuffer> result = PixelBuffer::make(w, h);
  if (!result) return std::nullopt;
  ImageScaler scaler;
  if (!scaler.scale(picture, *result, VideoPresentationMode::stretch)) return std::nullopt;
  result->setOpaque(picture.isOpaque());
  return result;
}

}  // namespace

MediaItemPreviewContent MediaItemPreviewReader::read(const std::filesystem::path& file, Kind kind) {
  using C = MediaItemPreviewContent;
  if (kind == Kind::image) {
    if (std::optional<PixelBuffer> picture = decodeFirstImage(file, 256))
      return C{C::Picture{std::move(*picture), std::nullopt}};
    return C{C::Unavailable{}};
  }
  const MediaFileReader::Tracks tracks = MediaFileReader::tracks(file);
  if (!tracks.hasVideo && !tracks.hasAudio) return C{C::Unavailable{}};
  const double seconds = MediaFileReader::duration(file);
  const std::optional<double> duration = seconds > 0 ? std::optional(seconds) : std::nullopt;
  if (!tracks.hasVideo) return C{C::SoundOnly{duration}};
  // From the keyframe at or before t − 1 s, the first frame within t ± 1 s.
  const double t = frameTime(duration);
  std::unique_ptr<MediaTrackReader> reader =
      MediaFileReader::makeReader(file, MediaTrackType::video, t - 1);
  if (reader) {
    while (std::optional<MediaReaderSample> sample = reader->next()) {
      const auto* picture = std::get_if<MediaReaderPicture>(&*sample);
      if (!picture) continue;
      const double at = picture->presentationTimeNanoseconds / 1e9;
      if (at < t - 1) continue;
      if (at > t + 1) break;
      if (std::optional<PixelBuffer> small = fitted(picture->buffer, 256, 144))
        return C{C::Picture{std::move(*small), duration}};
      break;
    }
  }
  return C{C::NoPicture{duration}};
}

MediaItemPreviewCache::MediaItemPreviewCache(Read read, TaskQueue* worker)
    : state_(std::make_shared<State>()) {
  if (!worker) {
    ownWorker_ = std::make_unique<SerialQueue>("fi.quolbaxen.Vorlantic.media-item-previews");
    worker = ownWorker_.get();
  }
  state_->read = std::move(read);
  state_->worker = worker;
}

MediaItemPreviewCache::~MediaItemPreviewCache() {
  // A read in flight finds nothing to continue.
  state_->pending.clear();
  state_->worker = nullptr;
}

std::shared_ptr<MediaItemPreview> MediaItemPreviewCache::preview(
    const std::filesystem::path& file, MediaItemPreviewReader::Kind kind) {
  const std::string standardized = std::filesystem::absolute(file).lexically_normal().string();
  const std::string key = toString(kind) + ":" + standardized;
  if (const auto found = previews_.find(key); found != previews_.end()) {
    recency_.splice(recency_.end(), recency_, found->second.second);
    return found->second.first;
  }
  auto preview = std::make_shared<MediaItemPreview>();
  recency_.push_back(key);
  previews_.emplace(key, std::pair{preview, std::prev(recency_.end())});
  while (recency_.size() > capacity) {
    previews_.erase(recency_.front());
    recency_.pop_front();
  }
  state_->pending.push_back({standardized, kind, preview});
  if (!state_->isReading) {
    state_->isReading = true;
    MainQueue::shared().async([state = state_] { readNext(state); });
  }
  return preview;
}

void MediaItemPreviewCache::readNext(const std::shared_ptr<State>& state) {
  if (state->pending.empty() || state->worker == nullptr) {
    state->isReading = false;
    return;
  }
  Request request = std::move(state->pending.front());
  state->pending.pop_front();
  state->worker->async([state, request = std::move(request)] {
    MediaItemPreviewContent content = state->read(request.file, request.kind);
    MainQueue::shared().async([state, preview = request.preview, content = std::move(content)] {
      preview->setContent(content);
      readNext(state);
    });
  });
}

}  // namespace vorlantic
