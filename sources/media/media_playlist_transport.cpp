#include "sources/media/media_playlist_transport.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <random>

namespace vorlantic {

MediaRandomSource systemMediaRandomSource() {
  auto state = std::make_shared<std::pair<std::mutex, std::mt19937_64>>();
  std::random_device device;
  std::seed_seq seed{device(), device(), device(), device()};
  state->second.seed(seed);
  return [state] {
    std::lock_guard lock(state->first);
    return state->second();
  };
}

namespace {

// Uniform in [0, bound) by rejection, so no index is favoured.
std::uint64_t uniformBelow(std::uint64_t bound, const MediaRandomSource& random) {
  if (bound <= 1) return 0;
  const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % bound);
  std::uint64_t value = random();
  while (value >= limit) value = random();
  return value % bound;
}

}  // namespace

void shuffleMediaIdentifiers(std::vector<Uuid>& ids, const MediaRandomSource& random) {
  for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
    const std::size_t j = i + static_cast<std::size_t>(uniformBelow(ids.size() - i, random));
    std::swap(ids[i], ids[j]);
  }
}

MediaPlaylistTransport::MediaPlaylistTransport(std::vector<Uuid> itemIDs, bool shuffle,
                                               const MediaRandomSource& random) {
  if (shuffle) shuffleMediaIdentifiers(itemIDs, random);
  order.itemIDs = std::move(itemIDs);
  if (!order.itemIDs.empty()) currentItemID = order.itemIDs.front();
}

namespace {
std::vector<Uuid> identifiers(const std::vector<MediaPlaylistItem>& items) {
  std::vector<Uuid> ids;
  ids.reserve(items.size());
  for (const MediaPlaylistItem& item : items) ids.push_back(item.id);
  return ids;
}
}  // namespace

MediaPlaylistTransport::MediaPlaylistTransport(const std::vector<MediaPlaylistItem>& items,
                                               bool shuffle, const MediaRandomSource& random)
    : MediaPlaylistTransport(identifiers(items), shuffle, random) {}

std::optional<Uuid> MediaPlaylistTransport::advance(bool loop) {
  const std::vector<Uuid>& ids = order.itemIDs;
  if (ids.empty()) {
    currentItemID.reset();
    return currentItemID;
  }
  const auto found = currentItemID ? std::find(ids.begin(), ids.end(), *currentItemID) : ids.end();
  if (found == ids.end()) {
    currentItemID = ids.front();
  } else if (found + 1 != ids.end()) {
    currentItemID = *(found + 1);
  } else if (loop) {
    currentItemID = ids.front();
  } else {
    currentItemID.reset();
  }
  return currentItemID;
}

std::optional<Uuid> MediaPlaylistTransport::goBack(bool loop) {
  if (std::optional<Uuid> previous = order.previous(currentItemID)) {
    currentItemID = previous;
  } else if (order.itemIDs.empty()) {
    currentItemID.reset();
  } else {
    currentItemID = loop ? order.itemIDs.back() : order.itemIDs.front();
  }
  return currentItemID;
}

void MediaPlaylistTransport::reconcile(const std::vector<Uuid>& itemIDs, bool shuffle,
                                       const MediaRandomSource& random) {
  const auto inNew = [&](const Uuid& id) {
    return std::find(itemIDs.begin(), itemIDs.end(), id) != itemIDs.end();
  };
  std::vector<Uuid> survivors;
  for (const Uuid& id : order.itemIDs)
    if (inNew(id)) survivors.push_back(id);
  std::vector<Uuid> added;
  for (const Uuid& id : itemIDs)
    if (std::find(survivors.begin(), survivors.end(), id) == survivors.end()) added.push_back(id);
  if (shuffle) shuffleMediaIdentifiers(added, random);

  std::optional<Uuid> successor;
  if (currentItemID) {
    auto found = std::find(order.itemIDs.begin(), order.itemIDs.end(), *currentItemID);
    if (found != order.itemIDs.end()) {
      for (++found; found != order.itemIDs.end(); ++found) {
        if (inNew(*found)) {
          successor = *found;
          break;
        }
      }
    }
  }

  if (shuffle) {
    survivors.insert(survivors.end(), added.begin(), added.end());
    order.itemIDs = std::move(survivors);
  } else {
    order.itemIDs = itemIDs;
  }
  if (currentItemID && inNew(*currentItemID)) return;
  if (successor) {
    currentItemID = successor;
  } else if (!order.itemIDs.empty()) {
    currentItemID = order.itemIDs.front();
  } else {
    currentItemID.reset();
  }
}

std::optional<double> MediaTransportSnapshot::playlistProgressFraction() const {
  if (kind == Kind::imageCarousel) return std::nullopt;
  if (!playlistTotalDuration || !(*playlistTotalDuration > 0) || !playlistRemainingDuration)
    return std::nullopt;
  const double fraction =
      (*playlistTotalDuration - *playlistRemainingDuration) / *playlistTotalDuration;
  return std::clamp(fraction, 0.0, 1.0);
}

bool MediaTransportSnapshot::canSeek() const {
  return kind == Kind::mediaPlaylist && itemID.has_value() && duration > 0;
}

std::string toString(MediaTransportSnapshot::Kind kind) {
  switch (kind) {
    case MediaTransportSnapshot::Kind::mediaPlaylist:
      return "mediaPlaylist";
    case MediaTransportSnapshot::Kind::imageCarousel:
      return "imageCarousel";
    case MediaTransportSnapshot::Kind::replay:
      return "replay";
  }
  return "mediaPlaylist";
}

std::optional<MediaTransportSnapshot::Kind> mediaTransportSnapshotKindFromString(
    std::string_view text) {
  for (auto kind :
       {MediaTransportSnapshot::Kind::mediaPlaylist, MediaTransportSnapshot::Kind::imageCarousel,
        MediaTransportSnapshot::Kind::replay})
    if (toString(kind) == text) return kind;
  return std::nullopt;
}

}  // namespace vorlantic
