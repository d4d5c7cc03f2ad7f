#pragma once

// Monitor frames read from the live-picture hub: an input's newest picture.

#include <memory>
#include <optional>

#include "video/hub/live_video_frame_store.h"
#include "video/monitor/monitor_render_frame.h"

namespace vorlantic {

struct LiveStoreMonitorFrameProvider {
  std::weak_ptr<LiveVideoFrameStore> frames;

  // Any thread; none without an id, without a picture, or once the hub is gone.
  std::optional<MonitorRenderFrame> frame(const std::optional<Uuid>& inputID) const {
    if (!inputID) return std::nullopt;
    const auto hub = frames.lock();
    if (!hub) return std::nullopt;
    std::optional<LiveVideoRenderSnapshot> snapshot = hub->snapshot(*inputID);
    if (!snapshot) return std::nullopt;
    return MonitorRenderFrame{std::move(snapshot->surface),
                              snapshot->revision,
                              inputID,
                              std::nullopt,
                              std::nullopt,
                              true};
  }

  std::optional<LiveVideoFrame> latestFrame(const Uuid& inputID) const {
    const auto hub = frames.lock();
    return hub ? hub->latestFrame(inputID) : std::nullopt;
  }
};

}  // namespace vorlantic
