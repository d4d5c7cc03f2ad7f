#pragma once

// Relays through which source sessions made later reach handlers the show window sets
// later. An event that arrives while its handler is unset is dropped.

#include <functional>
#include <vector>

#include "model/sources/image_input_settings.h"
#include "model/sources/media_file_input_settings.h"
#include "platform/uuid.h"

namespace vorlantic {

struct FolderRescanRelay {
  std::function<void(const Uuid&, const std::vector<ImageItem>&)> imageHandler;
  std::function<void(const Uuid&, const std::vector<MediaPlaylistItem>&)> mediaHandler;
};

struct ReplaySequenceEndingRelay {
  std::function<void(const Uuid& sequenceID)> handler;
};

}  // namespace vorlantic
