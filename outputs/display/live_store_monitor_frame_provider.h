#pragma once

// Monitor frames read from the live-picture hub: an input's newest picture.

#include <memory>
#include <optional>

#include "video/hub/live_video_frame_store.h"

namespace vorlantic {

struct LiveStoreMonitorFrameProvider {
  std::weak_ptr<LiveVideoFrameStore> frames;

  // Any thread; none once the hub is gone.
  std::optional<LiveVideoFrame> latestFrame(const Uuid& inputID) const {
    const auto hub = frames.lock();
    return hub ? hub->latestFrame(inputID) : std::nullopt;
  }
};

}  // namespace vorlantic
