#include "video/monitor/monitor_framing.h"

#include <algorithm>

#include "video/program/input_transform_geometry.h"
#include "video/program/program_compositor.h"

namespace vorlantic::MonitorFraming {

Image image(const LiveVideoFrameSurface& surface) {
  if (const PixelBuffer* buffer = surface.buffer())
    return *buffer ? Image::buffer(*buffer) : Image();
  const StillImage* still = surface.still();
  if (!still) return {};
  if (still->canvasPicture) return Image::buffer(still->canvasPicture);
  const std::optional<PixelBuffer> converted = ProgramCompositor::canvasPicture(*still, nullptr);
  return converted ? Image::buffer(*converted) : Image();
}

Image framed(const Image& image, const MonitorInputFraming& framing) {
  const ImageRect canvas = ImageRect::make(0, 0, framing.canvasWidth, framing.canvasHeight);
  const Image placed = InputTransformGeometry::placed(
      image, framing.transform, framing.presentationMode, canvas, framing.scrollTranslation);
  return placed.composited(Image::colour(ImageColour::black()).cropped(canvas)).cropped(canvas);
}

double scale(ExternalProgramScalingMode mode, double dw, double dh, double iw, double ih) {
  switch (mode) {
    case ExternalProgramScalingMode::fit:
      return std::min(dw / iw, dh / ih);
    case ExternalProgramScalingMode::fill:
      return std::max(dw / iw, dh / ih);
    case ExternalProgramScalingMode::pixelAccurate:
      break;
  }
  return 1;
}

Image scaledToDrawable(const Image& image, ExternalProgramScalingMode mode, double dw, double dh) {
  const ImageRect bounds = ImageRect::make(0, 0, dw, dh);
  const Image black = Image::colour(ImageColour::black()).cropped(bounds);
  const ImageRect extent = image.extent();
  if (image.isEmpty() || extent.isEmpty() || extent.isInfinite()) return black;
  const double iw = extent.width();
  const double ih = extent.height();
  const double s = scale(mode, dw, dh, iw, ih);
  // Scale, then move by the centring offset in the scaled coordinates, so that any
  // extent origin ends up centred.
  const AffineTransform transform =
      AffineTransform::translation((dw - s * iw) / (2 * s) - extent.minX,
                                   (dh - s * ih) / (2 * s) - extent.minY)
          .concatenating(AffineTransform::scale(s, s));
  return image.transformed(transform).composited(black).cropped(bounds);
}

}  // namespace vorlantic::MonitorFraming
