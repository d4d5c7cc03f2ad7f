#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/sources/media_file_input_settings.h"
#include "platform/uuid.h"
#include "sources/media/media_playlist_order.h"

namespace vorlantic {

// A source of uniformly distributed 64-bit values for shuffling.
using MediaRandomSource = std::function<std::uint64_t()>;

// The system's random source.
MediaRandomSource systemMediaRandomSource();

// The play order of a media or image input and its current item.
struct MediaPlaylistTransport {
  MediaPlaylistOrder order;
  std::optional<Uuid> currentItemID;  // none when empty or run out

  bool operator==(const MediaPlaylistTransport&) const = default;

  MediaPlaylistTransport() = default;
  MediaPlaylistTransport(std::vector<Uuid> itemIDs, bool shuffle, const MediaRandomSource& random);
  MediaPlaylistTransport(const std::vector<MediaPlaylistItem>& items, bool shuffle,
                         const MediaRandomSource& random);

  std::optional<Uuid> advance(bool loop);
  std::optional<Uuid> goBack(bool loop);
  // Adapts order and current item to a changed list: with shuffle the earlier order of
  // the survivors is kept and new items go to the end, shuffled among themselves.
  void reconcile(const std::vector<Uuid>& itemIDs, bool shuffle, const MediaRandomSource& random);
};

// Fisher–Yates over the list with the given source.
void shuffleMediaIdentifiers(std::vector<Uuid>& ids, const MediaRandomSource& random);

// The replay input's clip, in seconds.
struct ReplayTrimTrack {
  double fileSeconds = 0;
  double inSeconds = 0;
  double outSeconds = 0;
  double positionSeconds = 0;

  bool operator==(const ReplayTrimTrack&) const = default;
};

// What a running media, image or replay input publishes about its transport.
struct MediaTransportSnapshot {
  enum class Kind { mediaPlaylist, imageCarousel, replay };

  Uuid inputID;
  Kind kind = Kind::mediaPlaylist;
  std::optional<Uuid> itemID;
  std::string filename;
  double elapsed = 0;
  double duration = 0;
  std::optional<double> playlistRemainingDuration;
  std::optional<double> playlistTotalDuration;
  bool isPlaying = false;
  int unavailableFileCount = 0;
  std::optional<ReplayTrimTrack> replayTrim;

  bool operator==(const MediaTransportSnapshot&) const = default;

  // 0…1 for media and replay with a known positive total; none for a carousel.
  std::optional<double> playlistProgressFraction() const;
  bool canSeek() const;
};

std::string toString(MediaTransportSnapshot::Kind kind);
std::optional<MediaTransportSnapshot::Kind> mediaTransportSnapshotKindFromString(
    std::string_view text);

}  // namespace vorlantic
