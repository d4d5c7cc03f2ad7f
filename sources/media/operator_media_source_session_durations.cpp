// The media session's durations: measured per item, cached, and summed into the playlist's
// remaining and total playing time.

#include "sources/media/operator_media_source_session.h"

#include <algorithm>
#include <utility>

#include "platform/serial_queue.h"
#include "sources/media/media_crossfade.h"
#include "sources/media/media_file_reader.h"

namespace vorlantic {

namespace omss = operator_media_source_session;

// Durations

double OperatorMediaSourceSession::measuredDuration(const MediaPlaylistItem& item) {
  {
    std::lock_guard guard(playbackLock_);
    if (const auto found = itemDurations_.find(item.id); found != itemDurations_.end())
      return found->second;
  }
  const double duration = MediaFileReader::duration(item.filePath);
  std::lock_guard guard(playbackLock_);
  itemDurations_[item.id] = duration;
  return duration;
}

double OperatorMediaSourceSession::cachedDuration(const Uuid& itemID) {
  std::lock_guard guard(playbackLock_);
  const auto found = itemDurations_.find(itemID);
  return found == itemDurations_.end() ? 0 : found->second;
}

std::vector<double> OperatorMediaSourceSession::usableDurations(const std::vector<Uuid>& ids) {
  std::vector<double> durations;
  for (const Uuid& id : ids) {
    const auto item = std::find_if(mediaSettings_.items.begin(), mediaSettings_.items.end(),
                                   [&](const MediaPlaylistItem& each) { return each.id == id; });
    if (item == mediaSettings_.items.end() || !isReadableFile(item->filePath)) continue;
    durations.push_back(cachedDuration(id));
  }
  return durations;
}

double OperatorMediaSourceSession::fadeSetting() const {
  return mediaSettings_.crossfadeDuration > 0 && mediaSettings_.advancesToNextItem
             ? mediaSettings_.crossfadeDuration
             : 0;
}

std::optional<double> OperatorMediaSourceSession::followingItemsDuration() {
  if (mediaSettings_.loopsPlaylist) return std::nullopt;
  if (!transport_ || !currentItemID_) return 0.0;
  const std::vector<Uuid>& order = transport_->order.itemIDs;
  const auto at = std::find(order.begin(), order.end(), *currentItemID_);
  if (at == order.end()) return 0.0;
  double current;
  {
    std::lock_guard guard(playbackLock_);
    current = storedCurrentDuration_;
  }
  std::vector<double> durations{current};
  for (double each : usableDurations(std::vector<Uuid>(at + 1, order.end())))
    durations.push_back(each);
  return MediaCrossfadeTiming::playingTime(durations, fadeSetting()) - current;
}

std::optional<double> OperatorMediaSourceSession::wholePlaylistDuration() {
  if (mediaSettings_.loopsPlaylist || !transport_) return std::nullopt;
  return MediaCrossfadeTiming::playingTime(usableDurations(transport_->order.itemIDs),
                                           fadeSetting());
}

double OperatorMediaSourceSession::remainingPlaylistDuration() {
  if (!transport_ || !currentItemID_) return 0;
  const std::vector<Uuid>& order = transport_->order.itemIDs;
  if (std::find(order.begin(), order.end(), *currentItemID_) == order.end()) return 0;
  double left;
  {
    std::lock_guard guard(playbackLock_);
    left = std::max(0.0, storedCurrentDuration_ - storedElapsed_);
  }
  return left + followingItemsDuration().value_or(0);
}

void OperatorMediaSourceSession::prefetchItemDurations(
    const std::vector<MediaPlaylistItem>& items) {
  std::vector<MediaPlaylistItem> unknown;
  for (const MediaPlaylistItem& item : items) {
    if (!isReadableFile(item.filePath)) continue;
    std::lock_guard guard(playbackLock_);
    if (!itemDurations_.contains(item.id)) unknown.push_back(item);
  }
  if (unknown.empty()) return;
  probeQueue_->async([weak = weak_from_this(), unknown = std::move(unknown)] {
    for (const MediaPlaylistItem& item : unknown) {
      const auto self = weak.lock();
      if (!self) return;
      self->measuredDuration(item);
      self->enqueue([](OperatorMediaSourceSession& s) {
        {
          std::lock_guard guard(s.playbackLock_);
          if (s.storedIsStopped_) return;
        }
        s.publishTransport(true);
      });
    }
  });
}

}  // namespace vorlantic
