#pragma once

// The steps every monitor shares: an input's picture placed on the Program canvas as
// Program places it, and a picture scaled onto a drawable by a scaling mode.

#include <optional>

#include "model/outputs/external_program_scaling_mode.h"
#include "video/hub/live_video_frame.h"
#include "video/image/image.h"
#include "video/monitor/monitor_input_framing.h"

namespace vorlantic::MonitorFraming {

// The surface as an image in the working space; empty for a surface without a picture.
Image image(const LiveVideoFrameSurface& surface);

// The whole Program canvas with the picture placed on it, black where it does not cover.
Image framed(const Image& image, const MonitorInputFraming& framing);

// The scale of a picture (iw × ih) on a drawable (dw × dh).
double scale(ExternalProgramScalingMode mode, double dw, double dh, double iw, double ih);

// The picture centred on (0, 0, dw, dh) at the mode's scale, over opaque black, cropped.
Image scaledToDrawable(const Image& image, ExternalProgramScalingMode mode, double dw, double dh);

}  // namespace vorlantic::MonitorFraming
