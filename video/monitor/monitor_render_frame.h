#pragma once

// A picture as the timer-driven monitors and the multiview draw it: its identity, the
// framing it is placed with and its colour.

#include <cstdint>
#include <optional>

#include "model/picture/input_color_adjustment.h"
#include "platform/uuid.h"
#include "video/hub/live_video_frame.h"
#include "video/monitor/monitor_input_framing.h"

namespace vorlantic {

struct MonitorRenderFrame {
  LiveVideoFrameSurface surface;
  // The hub's revision for an input picture, the sequence number for Program.
  std::uint64_t identity = 0;
  std::optional<Uuid> inputIdentity;  // none for Program
  std::optional<MonitorInputFraming> framing;
  std::optional<InputColorAdjustment> color;
  // Only then do (inputIdentity, identity) name the picture for the shared graded cache.
  bool isStoreRevision = false;

  // The identity under which a graded picture may be shared; none otherwise.
  std::optional<LiveVideoFrameIdentity> gradingIdentity() const {
    if (inputIdentity && isStoreRevision) return LiveVideoFrameIdentity{*inputIdentity, identity};
    return std::nullopt;
  }
};

}  // namespace vorlantic
