#pragma once

#include <optional>
#include <vector>

#include "platform/uuid.h"

namespace vorlantic {

// The play order of a playlist: item identifiers only, the items stay in the settings.
// Looping is the transport's business: both steps give none at the ends.
struct MediaPlaylistOrder {
  std::vector<Uuid> itemIDs;

  bool operator==(const MediaPlaylistOrder&) const = default;

  // The first identifier for none or an unknown one; none after the last.
  std::optional<Uuid> next(const std::optional<Uuid>& after) const;
  // The first identifier (not the last) for none or an unknown one; none before the first.
  std::optional<Uuid> previous(const std::optional<Uuid>& before) const;
};

}  // namespace vorlantic
