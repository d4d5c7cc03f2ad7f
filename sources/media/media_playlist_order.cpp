#include "sources/media/media_playlist_order.h"

#include <algorithm>

namespace vorlantic {

std::optional<Uuid> MediaPlaylistOrder::next(const std::optional<Uuid>& after) const {
  if (itemIDs.empty()) return std::nullopt;
  if (!after) return itemIDs.front();
  const auto found = std::find(itemIDs.begin(), itemIDs.end(), *after);
  if (found == itemIDs.end()) return itemIDs.front();
  if (found + 1 == itemIDs.end()) return std::nullopt;
  return *(found + 1);
}

std::optional<Uuid> MediaPlaylistOrder::previous(const std::optional<Uuid>& before) const {
  if (itemIDs.empty()) return std::nullopt;
  if (!before) return itemIDs.front();
  const auto found = std::find(itemIDs.begin(), itemIDs.end(), *before);
  if (found == itemIDs.end()) return itemIDs.front();
  if (found == itemIDs.begin()) return std::nullopt;
  return *(found - 1);
}

}  // namespace vorlantic
