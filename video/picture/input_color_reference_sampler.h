#pragma once

// The eyedropper: a click in a view becomes a pixel of the frozen picture, the colour
// around that pixel is averaged, and the average is judged as a neutral reference.

#include <optional>
#include <variant>

#include "video/hub/live_video_frame.h"
#include "video/picture/color_rgb.h"

namespace vorlantic {

struct SourcePixel {
  int x = 0;  // from the left
  int y = 0;  // from the top

  bool operator==(const SourcePixel&) const = default;
};

// The picture drawn fitted into the view, keeping its aspect ratio, centred.
struct InputColorSampleLocator {
  int pictureWidth = 0;
  int pictureHeight = 0;
  double viewWidth = 0;
  double viewHeight = 0;

  bool operator==(const InputColorSampleLocator&) const = default;

  // A point in view coordinates (origin top left); none outside the picture.
  std::optional<SourcePixel> sourcePixel(double x, double y) const;
};

class InputColorReferenceSampler {
 public:
  struct Average {
    InputColorTransform::RGB colour;
    double alpha = 0;

    bool operator==(const Average&) const = default;
  };

  // The 5 × 5 pixels around the pixel, clipped to the picture: the stored 8-bit values
  // (premultiplied as stored) averaged. None for an empty picture or an area outside it.
  std::optional<Average> average(const LiveVideoFrameSurface& surface, SourcePixel pixel) const;
};

namespace InputColorReferenceQuality {

struct TooDark {
  bool operator==(const TooDark&) const = default;
};
struct Clipped {
  bool operator==(const Clipped&) const = default;
};
struct Transparent {
  bool operator==(const Transparent&) const = default;
};
struct Unreadable {
  bool operator==(const Unreadable&) const = default;
};
struct Usable {
  InputColorTransform::RGB colour;
  bool operator==(const Usable&) const = default;
};
using Result = std::variant<TooDark, Clipped, Transparent, Unreadable, Usable>;

Result classify(const InputColorTransform::RGB& colour, double alpha);

}  // namespace InputColorReferenceQuality
}  // namespace vorlantic
