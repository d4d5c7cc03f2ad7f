#pragma once

// The framing and colour with which Program presents one input, so that a monitor of the
// input outside Program looks as it will look on air.

#include <functional>
#include <optional>
#include <vector>

#include "model/input/show_input.h"
#include "model/media/media_timing.h"
#include "model/show/show_animation_settings.h"
#include "model/show/video_settings.h"
#include "video/monitor/monitor_input_framing.h"

namespace vorlantic::PreviewMonitorPresentation {

// None without an input of that id, or when the media host clock cannot be read.
std::optional<MonitorInputFraming> framing(const std::optional<Uuid>& previewInputID,
                                           const std::vector<ShowInput>& inputs,
                                           const VideoSettings& video,
                                           const ShowAnimationSettings& animations);
// The same at a time already read; none for a time that could not be read.
std::optional<MonitorInputFraming> framing(const std::optional<Uuid>& previewInputID,
                                           const std::vector<ShowInput>& inputs,
                                           const VideoSettings& video,
                                           const ShowAnimationSettings& animations,
                                           const std::optional<MediaTimestamp>& now);

std::optional<InputColorAdjustment> color(const std::optional<Uuid>& previewInputID,
                                          const std::vector<ShowInput>& inputs);

// For monitors that ask on every draw, from their own queues: copies what it needs.
std::function<std::optional<MonitorInputFraming>(const Uuid&)> animatedFraming(
    const std::vector<ShowInput>& inputs, const VideoSettings& video,
    const ShowAnimationSettings& animations);

}  // namespace vorlantic::PreviewMonitorPresentation
