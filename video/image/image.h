#pragma once

// An immutable, lazy picture: a recipe of buffers, colours, filters and transforms that
// a RenderContext evaluates once into a buffer. Coordinates are y-up (origin at the
// bottom left, units of pixels); a buffer's extent is (0, 0, width, height) with its row 0
// at the top. Making and dropping images allocates nothing once warmed up: their nodes are
// recycled per thread.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

#include "video/image/pixel_buffer.h"

namespace vorlantic {

struct ImagePoint {
  double x = 0;
  double y = 0;

  bool operator==(const ImagePoint&) const = default;
};

// A rectangle by its edges; infinite edges are allowed, and a rectangle whose maximum is
// not above its minimum is empty.
struct ImageRect {
  double minX = 0;
  double minY = 0;
  double maxX = 0;
  double maxY = 0;

  bool operator==(const ImageRect&) const = default;

  static constexpr ImageRect make(double x, double y, double width, double height) {
    return {x, y, x + width, y + height};
  }
  static constexpr ImageRect infinite() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return {-inf, -inf, inf, inf};
  }
  static constexpr ImageRect empty() { return {}; }

  double width() const { return isEmpty() ? 0 : maxX - minX; }
  double height() const { return isEmpty() ? 0 : maxY - minY; }
  double midX() const { return (minX + maxX) / 2; }
  double midY() const { return (minY + maxY) / 2; }
  bool isEmpty() const { return !(maxX > minX) || !(maxY > minY); }
  bool isInfinite() const {
    return std::isinf(minX) || std::isinf(minY) || std::isinf(maxX) || std::isinf(maxY);
  }
  bool contains(const ImageRect& other) const {
    return other.isEmpty() || (!isEmpty() && minX <= other.minX && minY <= other.minY &&
                               maxX >= other.maxX && maxY >= other.maxY);
  }
  ImageRect intersection(const ImageRect& other) const;
  ImageRect unionWith(const ImageRect& other) const;
  ImageRect insetBy(double dx, double dy) const {
    return {minX + dx, minY + dy, maxX - dx, maxY - dy};
  }
};

// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  bool operator==(const AffineTransform&) const = default;

  static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static AffineTransform scale(double x, double y) { return {x, 0, 0, y, 0, 0}; }
  // Counter-clockwise in y-up space for positive angles.
  static AffineTransform rotation(double radians);

  // This transform, then `then`.
  AffineTransform concatenating(const AffineTransform& then) const;
  // Nothing useful for a singular transform: check isInvertible first.
  AffineTransform inverted() const;
  bool isInvertible() const { return std::isfinite(1.0 / (a * d - b * c)); }
  ImagePoint apply(ImagePoint p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // The bounding box of the transformed rectangle.
  ImageRect apply(const ImageRect& rect) const;
};

// A straight (not premultiplied) colour, components 0 to 1.
struct ImageColour {
  float red = 0;
  float green = 0;
  float blue = 0;
  float alpha = 0;

  bool operator==(const ImageColour&) const = default;

  static constexpr ImageColour black() { return {0, 0, 0, 1}; }
  static constexpr ImageColour white() { return {1, 1, 1, 1}; }
  static constexpr ImageColour clear() { return {0, 0, 0, 0}; }
};

// A colour operation that a graded image applies to its input, span by span. Spans are
// premultiplied B, G, R, A floats in 0…255. Called from the render threads at once.
class ImageGrade {
 public:
  virtual ~ImageGrade() = default;
  virtual void apply(float* pixels, std::size_t count) const noexcept = 0;
};

enum class ImageNodeKind {
  buffer,
  constant,
  crop,
  affine,
  over,
  crossfade,
  colorMatrix,
  blendWithAlphaMask,
  sourceOut,
  radialGradient,
  maximum,
  graded,
};

struct ImageNode;

class Image {
 public:
  Image() noexcept = default;  // the empty image: nothing anywhere
  Image(const Image& other) noexcept;
  Image(Image&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
  Image& operator=(const Image& other) noexcept;
  Image& operator=(Image&& other) noexcept;
  ~Image();

  // The buffer, sampled bilinearly at pixel centres, transparent outside it.
  static Image buffer(const PixelBuffer& buffer);
  // The colour everywhere (infinite extent).
  static Image colour(ImageColour colour);
  // progress clamped to 0…1 (not-a-number counts as 0); 0 is `from`, 1 is `to`.
  static Image crossfade(const Image& from, const Image& to, double progress);
  // "CIBlendWithAlphaMask": input where the mask's alpha is, background elsewhere.
  static Image blendWithAlphaMask(const Image& input, const Image& background, const Image& mask);
  // "CISourceOutCompositing": input where the background is not.
  static Image sourceOut(const Image& input, const Image& background);
  // "CIRadialGradient": colour0 within radius0 of the centre, colour1 beyond radius1.
  static Image radialGradient(ImagePoint centre, double radius0, double radius1,
                              ImageColour colour0, ImageColour colour1);
  // "CIMaximumCompositing": the larger of each component.
  static Image maximum(const Image& input, const Image& background);

  Image cropped(const ImageRect& rect) const;
  Image transformed(const AffineTransform& transform) const;
  Image translated(double x, double y) const {
    return transformed(AffineTransform::translation(x, y));
  }
  // Source-over: this over `background`.
  Image composited(const Image& background) const;
  // "CIColorMatrix" with the identity for the colour rows and `(r, g, b, a)` as the alpha
  // row, on unpremultiplied colour.
  Image alphaVector(double r, double g, double b, double a) const;
  // The grade is used during rendering; it must outlive every render of this image.
  Image graded(const ImageGrade* grade) const;

  ImageRect extent() const;
  bool isEmpty() const noexcept { return node_ == nullptr; }
  const ImageNode* node() const noexcept { return node_; }

 private:
  explicit Image(ImageNode* node) noexcept : node_(node) {}
  static Image adopt(ImageNode* node) noexcept { return Image(node); }
  friend struct ImageNodeAccess;

  ImageNode* node_ = nullptr;
};

// The node behind an image: read by the render context only.
struct ImageNode {
  std::atomic<std::uint32_t> references{1};
  ImageNodeKind kind = ImageNodeKind::constant;
  ImageRect extent;
  Image inputs[3];
  PixelBuffer buffer;
  AffineTransform transform;
  ImageRect rect;         // crop
  float colour0[4] = {};  // premultiplied, 0…255
  float colour1[4] = {};
  float vector[4] = {};  // colour matrix alpha row
  ImagePoint centre;
  double radius0 = 0;
  double radius1 = 0;
  double progress = 0;
  const ImageGrade* grade = nullptr;
};

}  // namespace vorlantic
