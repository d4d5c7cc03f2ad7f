#pragma once

// Where an input's picture settings are applied to its picture on the way to a canvas.
// Grading itself comes later; until then the stage hands pictures through unchanged.

#include <optional>

#include "model/picture/input_color_adjustment.h"
#include "video/hub/live_video_frame.h"
#include "video/image/image.h"

namespace vorlantic {

// The adjusted input pictures that sources share with Program; nothing is shared yet.
class SharedInputPictures {
 public:
  static SharedInputPictures& shared() {
    static SharedInputPictures instance;
    return instance;
  }
};

class InputColorGradingStage {
 public:
  Image graded(const Image& image, const std::optional<InputColorAdjustment>& /*adjustment*/,
               const std::optional<LiveVideoFrameIdentity>& /*frame*/,
               SharedInputPictures& /*shared*/) const {
    return image;
  }
};

}  // namespace vorlantic
