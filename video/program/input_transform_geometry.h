#pragma once

// Where one input's picture sits on a canvas: crop, fit, fill or stretch, the layer's
// size, rounded corners and border, rotation and position. Shared by Program, the
// monitors and the multiview. Coordinates are y-up, in canvas pixels.

#include <optional>

#include "model/input/input_transform.h"
#include "model/show/video_settings.h"
#include "video/image/image.h"

namespace vorlantic::InputTransformGeometry {

struct ImageSize {
  double width = 0;
  double height = 0;
};

// stretch scales by (canvas ÷ source) per axis; fit and fill scale both axes by the
// smaller or larger ratio and centre the result.
AffineTransform presentationTransform(ImageSize sourceSize, ImageSize canvasSize,
                                      VideoPresentationMode mode);

// The placed picture, not cropped to the canvas.
Image placed(const Image& image, const InputTransform& transform, VideoPresentationMode mode,
             const ImageRect& canvasBounds, std::optional<ImagePoint> scrollTranslation);

// Rounded corners and an inner border, the border's thickness in canvas pixels.
Image shaped(const Image& image, const InputFrameShape& shape, double canvasHeight);

// An opaque white rounded rectangle with a one-pixel soft edge.
Image outline(const ImageRect& rect, double radius);

}  // namespace vorlantic::InputTransformGeometry
