#include "video/image/image.h"

#include <algorithm>
#include <new>

namespace vorlantic {

namespace {

// Freed nodes wait here for the next image made on the same thread, so that a frame's
// recipe costs no allocation once the thread has made one like it.
struct NodeRecycler {
  struct FreeNode {
    FreeNode* next;
  };
  FreeNode* head = nullptr;

  ~NodeRecycler() {
    while (head) {
      FreeNode* next = head->next;
      ::operator delete(static_cast<void*>(head), std::align_val_t(alignof(ImageNode)));
      head = next;
    }
  }

  void* take() {
    if (head) {
      FreeNode* node = head;
      head = node->next;
      return node;
    }
    static_assert(sizeof(ImageNode) >= sizeof(FreeNode));
    return ::operator new(sizeof(ImageNode), std::align_val_t(alignof(ImageNode)));
  }

  void give(void* memory) noexcept {
    auto* node = static_cast<FreeNode*>(memory);
    node->next = head;
    head = node;
  }
};

thread_local NodeRecycler recycler;

void premultiplied(ImageColour colour, float out[4]) {
  const float a = std::clamp(colour.alpha, 0.0f, 1.0f);
  // Memory order B, G, R, A.
  out[0] = std::clamp(colour.blue, 0.0f, 1.0f) * a * 255.0f;
  out[1] = std::clamp(colour.green, 0.0f, 1.0f) * a * 255.0f;
  out[2] = std::clamp(colour.red, 0.0f, 1.0f) * a * 255.0f;
  out[3] = a * 255.0f;
}

}  // namespace

struct ImageNodeAccess {
  static ImageNode* make(ImageNodeKind kind) {
    auto* node = new (recycler.take()) ImageNode;
    node->kind = kind;
    return node;
  }
  static Image adopt(ImageNode* node) { return Image::adopt(node); }
  static void release(ImageNode* node) noexcept {
    if (!node || node->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    node->~ImageNode();
    recycler.give(node);
  }
};

ImageRect ImageRect::intersection(const ImageRect& other) const {
  ImageRect r{std::max(minX, other.minX), std::max(minY, other.minY), std::min(maxX, other.maxX),
              std::min(maxY, other.maxY)};
  return r.isEmpty() ? ImageRect::empty() : r;
}

ImageRect ImageRect::unionWith(const ImageRect& other) const {
  if (isEmpty()) return other;
  if (other.isEmpty()) return *this;
  return {std::min(minX, other.minX), std::min(minY, other.minY), std::max(maxX, other.maxX),
          std::max(maxY, other.maxY)};
}

AffineTransform AffineTransform::rotation(double radians) {
  const double c = std::cos(radians), s = std::sin(radians);
  return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::concatenating(const AffineTransform& t) const {
  return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
          c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
}

AffineTransform AffineTransform::inverted() const {
  const double det = a * d - b * c;
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
}

ImageRect AffineTransform::apply(const ImageRect& rect) const {
  if (rect.isEmpty()) return ImageRect::empty();
  if (rect.isInfinite()) {
    // Only moves keep an infinite rectangle where it is; anything else fills the plane.
    if (a == 1 && b == 0 && c == 0 && d == 1) {
      return {rect.minX + tx, rect.minY + ty, rect.maxX + tx, rect.maxY + ty};
    }
    return ImageRect::infinite();
  }
  const ImagePoint p[4] = {
      apply(ImagePoint{rect.minX, rect.minY}), apply(ImagePoint{rect.maxX, rect.minY}),
      apply(ImagePoint{rect.minX, rect.maxY}), apply(ImagePoint{rect.maxX, rect.maxY})};
  ImageRect r{p[0].x, p[0].y, p[0].x, p[0].y};
  for (const ImagePoint& q : p) {
    r.minX = std::min(r.minX, q.x);
    r.minY = std::min(r.minY, q.y);
    r.maxX = std::max(r.maxX, q.x);
    r.maxY = std::max(r.maxY, q.y);
  }
  return r;
}

Image::Image(const Image& other) noexcept : node_(other.node_) {
  if (node_) node_->references.fetch_add(1, std::memory_order_relaxed);
}

Image& Image::operator=(const Image& other) noexcept {
  if (other.node_) other.node_->references.fetch_add(1, std::memory_order_relaxed);
  ImageNodeAccess::release(node_);
  node_ = other.node_;
  return *this;
}

Image& Image::operator=(Image&& other) noexcept {
  if (this != &other) {
    ImageNodeAccess::release(node_);
    node_ = other.node_;
    other.node_ = nullptr;
  }
  return *this;
}

Image::~Image() { ImageNodeAccess::release(node_); }

ImageRect Image::extent() const { return node_ ? node_->extent : ImageRect::empty(); }

Image Image::buffer(const PixelBuffer& buffer) {
  if (!buffer) return {};
  ImageNode* node = ImageNodeAccess::make(ImageNodeKind::buffer);
  node->buffer = buffer;
  node->extent = ImageRect::make(0, 0, buffer.width(), buffer.height());
  return adopt(node);
}

Image Image::colour(ImageColour colour) {
  ImageNode* node = ImageNodeAccess::make(ImageNodeKind::constant);
  premultiplied(colour, node->colour0);
  node->extent = ImageRect::infinite();
  return adopt(node);
}

Image Image::cropped(const ImageRect& rect) const {
  if (!node_) return {};
  const ImageRect extent = node_->extent.intersection(rect);
  if (extent.isEmpty()) return {};
  if (rect.contains(node_->extent)) return *this;
  if (node_->kind == ImageNodeKind::crop) return node_->inputs[0].cropped(extent);
  ImageNode* node = ImageNodeAccess::make(ImageNodeKind::crop);
  node->inputs[0] = *this;
  node->rect = extent;
  node->extent = extent;
  return adopt(node);
}

Image Image::transformed(const AffineTransform& transform) const {
  if (!node_) return {};
  if (transform == AffineTransform{}) return *this;
  if (!transform.isInvertible()) return {};
  if (node_->kind == ImageNodeKind::affine)
    return node_->inputs[0].transformed(node_->transform.concatenating(transform));
  ImageNode* node = ImageNodeAccess::make(ImageNodeKind::affine);
  node->inputs[0] = *this;
  node->transform = transform;
  node->extent = transform.apply(node_->extent);
  return adopt(node);
}

Image Image::composited(const Image& background) const {
  if (!node_) return background;
  if (!background.node_) return *this;
  ImageNode* node = ImageNodeAccess::make(ImageNodeKind::over);
  node->inputs[0] = *this;
  node->inputs[1] = background;
  node->extent = node_->extent.unionWith(background.node_->extent);
  return adopt(node);
}

Image Image::crossfade(const Image& from, const Image& to, double progress) {
  const double p = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
  if (p == 0) return from;
  if (p == 1) return to;
  ImageNode* node = ImageNodeAccess::make(ImageNodeKind::crossfade);
  node->inputs[0] = from;
  node->inputs[1] = to;
  node->progress = p;
  node->extent = from.extent().unionWith(to.extent());
  if (node->extent.isEmpty()) {
    ImageNodeAccess::release(node);
    return {};
  }
  return adopt(node);
}

Image Image::alphaVector(double r, double g, double b, double a) const {
  if (!node_) return {};
  if (r == 0 && g == 0 && b == 0 && a == 1) return *this;
  if (r == 0 && g == 0 && b == 0 && !(a > 0)) return {};
  ImageNode* node = ImageNodeAccess::make(ImageNodeKind::colorMatrix);
  node->inputs[0] = *this;
  node->vector[0] = static_cast<float>(r);
  node->vector[1] = static_cast<float>(g);
  node->vector[2] = static_cast<float>(b);
  node->vector[3] = static_cast<float>(a);
  node->extent = node_->extent;
  return adopt(node);
}

Image Image::blendWithAlphaMask(const Image& input, const Image& background, const Image& mask) {
  const Image shown = mask.isEmpty() ? Image() : input;
  if (shown.isEmpty()) return background;
  ImageNode* node = ImageNodeAccess::make(ImageNodeKind::blendWithAlphaMask);
  node->inputs[0] = input;
  node->inputs[1] = background;
  node->inputs[2] = mask;
  node->extent = input.extent().intersection(mask.extent()).unionWith(background.extent());
  if (node->extent.isEmpty()) {
    ImageNodeAccess::release(node);
    return {};
  }
  return adopt(node);
}

Image Image::sourceOut(const Image& input, const Image& background) {
  if (input.isEmpty() || background.isEmpty()) return input;
  ImageNode* node = ImageNodeAccess::make(ImageNodeKind::sourceOut);
  node->inputs[0] = input;
  node->inputs[1] = background;
  node->extent = input.extent();
  return adopt(node);
}

Image Image::radialGradient(ImagePoint centre, double radius0, double radius1, ImageColour colour0,
                            ImageColour colour1) {
  ImageNode* node = ImageNodeAccess::make(ImageNodeKind::radialGradient);
  node->centre = centre;
  node->radius0 = radius0;
  node->radius1 = radius1;
  premultiplied(colour0, node->colour0);
  premultiplied(colour1, node->colour1);
  // Beyond the outer radius the gradient is colour1; when that is clear the picture ends
  // at the outer circle.
  const double outer = std::max(radius0, radius1);
  node->extent =
      node->colour1[3] == 0 && std::isfinite(outer)
          ? ImageRect{centre.x - outer, centre.y - outer, centre.x + outer, centre.y + outer}
          : ImageRect::infinite();
  return adopt(node);
}

Image Image::maximum(const Image& input, const Image& background) {
  if (input.isEmpty()) return background;
  if (background.isEmpty()) return input;
  ImageNode* node = ImageNodeAccess::make(ImageNodeKind::maximum);
  node->inputs[0] = input;
  node->inputs[1] = background;
  node->extent = input.extent().unionWith(background.extent());
  return adopt(node);
}

Image Image::graded(const ImageGrade* grade) const {
  if (!node_ || !grade) return *this;
  ImageNode* node = ImageNodeAccess::make(ImageNodeKind::graded);
  node->inputs[0] = *this;
  node->grade = grade;
  node->extent = node_->extent;
  return adopt(node);
}

}  // namespace vorlantic
