#pragma once

// How a monitor places an input's picture on the Program canvas, as Program would.

#include <optional>

#include "model/input/input_transform.h"
#include "model/show/video_settings.h"
#include "video/image/image.h"

namespace vorlantic {

struct MonitorInputFraming {
  InputTransform transform;
  double canvasWidth = 0;
  double canvasHeight = 0;
  VideoPresentationMode presentationMode = VideoPresentationMode::fit;
  std::optional<ImagePoint> scrollTranslation;

  bool operator==(const MonitorInputFraming&) const = default;
};

}  // namespace vorlantic
