#include "video/program/input_transform_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/overlay/overlay_colour.h"

namespace vorlantic::InputTransformGeometry {

AffineTransform presentationTransform(ImageSize source, ImageSize canvas,
                                      VideoPresentationMode mode) {
  const double sx = canvas.width / source.width;
  const double sy = canvas.height / source.height;
  if (mode == VideoPresentationMode::stretch) return AffineTransform::scale(sx, sy);
  const double s = mode == VideoPresentationMode::fit ? std::min(sx, sy) : std::max(sx, sy);
  const double tx = (canvas.width - source.width * s) / (2 * s);
  const double ty = (canvas.height - source.height * s) / (2 * s);
  return AffineTransform::translation(tx, ty).concatenating(AffineTransform::scale(s, s));
}

Image placed(const Image& image, const InputTransform& transform, VideoPresentationMode mode,
             const ImageRect& canvas, std::optional<ImagePoint> scrollTranslation) {
  const ImageRect e = image.extent();
  const InputEdgeCrop& crop = transform.crop;
  const Image cropped = image.cropped(ImageRect::make(
      e.minX + crop.left * e.width(), e.minY + crop.bottom * e.height(),
      (1 - crop.left - crop.right) * e.width(), (1 - crop.top - crop.bottom) * e.height()));
  const ImagePoint anchor{canvas.minX + canvas.width() * transform.centerX,
                          canvas.minY + canvas.height() * (1 - transform.centerY)};
  const AffineTransform rotation =
      AffineTransform::rotation(transform.rotationDegrees * std::numbers::pi / 180);
  const ImageRect c = cropped.extent();
  if (scrollTranslation) {
    return cropped.transformed(
        AffineTransform::translation(scrollTranslation->x - c.midX(),
                                     scrollTranslation->y - c.midY())
            .concatenating(AffineTransform::scale(transform.width, transform.height))
            .concatenating(rotation)
            .concatenating(AffineTransform::translation(anchor.x, anchor.y)));
  }
  Image fitted = cropped.transformed(
      presentationTransform({c.width(), c.height()}, {canvas.width(), canvas.height()}, mode));
  const ImageRect f = fitted.extent();
  Image result = fitted.transformed(
      AffineTransform::translation(-f.midX(), -f.midY())
          .concatenating(AffineTransform::scale(transform.width, transform.height)));
  if (const auto& shape = transform.shape) {
    const auto colour = OverlayColour::fromHex(shape->borderColor);
    if (shape->cornerRadius > 0 || (shape->borderWidth > 0 && (!colour || colour->alpha > 0)))
      result = shaped(result, *shape, canvas.height());
  }
  return result.transformed(
      rotation.concatenating(AffineTransform::translation(anchor.x, anchor.y)));
}

Image shaped(const Image& image, const InputFrameShape& shape, double canvasHeight) {
  const ImageRect e = image.extent();
  if (e.isInfinite() || e.width() < 1 || e.height() < 1) return image;
  const double shorter = std::min(e.width(), e.height());
  const double k = std::min(shape.cornerRadius, 1.0);
  const double radius = k * shorter * 0.5;
  Image picture = image;
  if (shape.cornerRadius > 0)
    picture = Image::blendWithAlphaMask(image, Image(), outline(e, radius));
  const OverlayColour colour =
      OverlayColour::fromHex(shape.borderColor).value_or(OverlayColour{255, 255, 255, 255});
  const double thickness = std::min(shorter * 0.5, shape.borderWidth * canvasHeight);
  if (!(thickness > 0) || colour.alpha == 0) return picture;
  const Image outer = outline(e, radius);
  const ImageRect inner = e.insetBy(thickness, thickness);
  const Image ring =
      inner.width() >= 1 && inner.height() >= 1
          ? Image::sourceOut(outer, outline(inner, std::max(radius - thickness, 0.0)))
          : outer;
  const Image fill = Image::colour({colour.red / 255.0f, colour.green / 255.0f,
                                    colour.blue / 255.0f, colour.alpha / 255.0f})
                         .cropped(e);
  const Image border = Image::blendWithAlphaMask(fill, Image(), ring);
  return border.composited(picture).cropped(e);
}

Image outline(const ImageRect& q, double r) {
  if (r <= 0) return Image::colour(ImageColour::white()).cropped(q);
  Image result;
  const ImagePoint centres[4] = {{q.minX + r, q.minY + r},
                                 {q.maxX - r, q.minY + r},
                                 {q.minX + r, q.maxY - r},
                                 {q.maxX - r, q.maxY - r}};
  for (const ImagePoint& centre : centres) {
    const Image disc = Image::radialGradient(centre, std::max(r - 0.5, 0.0), r + 0.5,
                                             ImageColour::white(), {1, 1, 1, 0})
                           .cropped(q);
    result = Image::maximum(disc, result);
  }
  const Image white = Image::colour(ImageColour::white());
  if (q.width() - 2 * r > 0)
    result = Image::maximum(
        white.cropped(ImageRect::make(q.minX + r, q.minY, q.width() - 2 * r, q.height())), result);
  if (q.height() - 2 * r > 0)
    result = Image::maximum(
        white.cropped(ImageRect::make(q.minX, q.minY + r, q.width(), q.height() - 2 * r)), result);
  return result.cropped(q);
}

}  // namespace vorlantic::InputTransformGeometry
