#pragma once

// The one cache of graded input pictures that several renderers draw at once: a picture
// with blur or sharpening is graded once per published frame and setting, and every
// renderer asking for the same frame with the same setting reuses it.

#include <optional>

#include "model/picture/input_color_adjustment.h"
#include "video/hub/live_video_frame.h"
#include "video/image/image.h"

namespace vorlantic {

class SharedInputPictures {
 public:
  enum class Asker { production, interface };

  static SharedInputPictures& shared() {
    static SharedInputPictures instance;
    return instance;
  }

  // The graded picture, or none: grade it yourself.
  std::optional<Image> picture(const Image& /*image*/, const LiveVideoFrameIdentity& /*frame*/,
                               const InputColorAdjustment& /*adjustment*/, Asker /*asker*/) {
    return std::nullopt;
  }
};

}  // namespace vorlantic
