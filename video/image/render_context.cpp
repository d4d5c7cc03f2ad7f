#include "video/image/render_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/worker_pool.h"
#include "video/image/pixel_kernels.h"

namespace vorlantic {

// Named rather than anonymous: the plan's types appear in RenderContext::Plan.
namespace render_plan {

constexpr int tileWidth = 256;
constexpr int tileHeight = 16;
constexpr int maxDepth = 64;
constexpr double epsilon = 1e-9;

// Columns [c0, c1) and rows [r0, r1) of the destination.
struct IntRect {
  int c0 = 0, r0 = 0, c1 = 0, r1 = 0;

  bool isEmpty() const { return c1 <= c0 || r1 <= r0; }
  IntRect intersection(const IntRect& o) const {
    IntRect r{std::max(c0, o.c0), std::max(r0, o.r0), std::min(c1, o.c1), std::min(r1, o.r1)};
    return r.isEmpty() ? IntRect{} : r;
  }
  IntRect hull(const IntRect& o) const {
    if (isEmpty()) return o;
    if (o.isEmpty()) return *this;
    return {std::min(c0, o.c0), std::min(r0, o.r0), std::max(c1, o.c1), std::max(r1, o.r1)};
  }
  long long area() const { return isEmpty() ? 0 : (long long)(c1 - c0) * (r1 - r0); }
  bool contains(const IntRect& o) const {
    return o.isEmpty() || (c0 <= o.c0 && r0 <= o.r0 && c1 >= o.c1 && r1 >= o.r1);
  }
  bool coversRow(int r, int from, int to) const {
    return r >= r0 && r < r1 && c0 <= from && c1 >= to;
  }
};

// A point of the plan's source for destination pixel (c, r): x = a·c + b·r + c0 and
// y = d·c + e·r + f.
struct LinearMap {
  double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
};

enum class PlanKind {
  copy,
  bilinear,
  constant,
  gradient,
  clip,
  pixelClip,
  over,
  crossfade,
  scale,
  alphaVector,
  mask,
  sourceOut,
  maximum,
  graded,
};

struct Range {
  int c0 = 0, c1 = 0;
  bool isEmpty() const { return c1 <= c0; }
};

Range hull(Range a, Range b) {
  if (a.isEmpty()) return b;
  if (b.isEmpty()) return a;
  return {std::min(a.c0, b.c0), std::max(a.c1, b.c1)};
}

Range intersect(Range a, Range b) {
  Range r{std::max(a.c0, b.c0), std::min(a.c1, b.c1)};
  return r.isEmpty() ? Range{} : r;
}

struct PlanNode {
  PlanKind kind = PlanKind::constant;
  IntRect bounds;  // where it may be other than transparent
  IntRect opaque;  // where it is known to be fully opaque
  int inputs[3] = {-1, -1, -1};
  // copy and bilinear
  const std::uint8_t* pixels = nullptr;
  std::size_t bytesPerRow = 0;
  int offsetX = 0, offsetY = 0;  // copy: source = destination + offset
  PixelRect source;
  LinearMap map;  // bilinear: source column and row; gradient, pixel clip: node space
  // constant and gradient
  float colour0[4] = {};
  float colour1[4] = {};
  double centreX = 0, centreY = 0, radius0 = 0, radius1 = 0;
  ImageRect rect;  // pixel clip, in node space
  float value = 1;
  float vector[4] = {};
  const ImageGrade* grade = nullptr;
};

}  // namespace render_plan

using namespace render_plan;

struct RenderContext::Plan {
  struct Intermediate {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
  };
  std::vector<PlanNode> nodes;
  std::vector<Intermediate> intermediates;
  std::size_t intermediatesUsed = 0;
  int width = 0;
  int height = 0;
  IntRect canvas;

  Plan() {
    nodes.reserve(256);
    intermediates.reserve(32);
  }
};

namespace {

using Plan = RenderContext::Plan;

// Per render thread, one span buffer per depth of the plan; they only grow.
struct EvalScratch {
  std::vector<std::unique_ptr<float[]>> spans;
  float* span(int depth) {
    if (spans.size() <= static_cast<std::size_t>(depth)) spans.resize(depth + 1);
    auto& s = spans[static_cast<std::size_t>(depth)];
    if (!s) s.reset(new float[tileWidth * 4 + 16]);
    return s.get();
  }
};

thread_local EvalScratch evalScratch;

bool isAxisAligned(const AffineTransform& m) {
  return std::abs(m.b) < epsilon && std::abs(m.c) < epsilon;
}

bool nearInteger(double v) { return std::abs(v - std::round(v)) < 1e-6; }

// A layer's extent along one axis of the destination, in pixels: [from, to).
struct EdgeSpan {
  double from = 0, to = 0;

  // The pixels it covers at all; a sliver that float error leaves is none.
  int first() const { return clampInt(std::floor(from + 1e-6)); }
  int last() const { return clampInt(std::ceil(to - 1e-6)); }
  // The share of pixel i that it covers.
  float coverage(int i) const {
    const double c = std::min(to, i + 1.0) - std::max(from, static_cast<double>(i));
    return c >= 1 - 1e-6 ? 1.0f : static_cast<float>(std::clamp(c, 0.0, 1.0));
  }
  bool covers(int i) const { return coverage(i) == 1.0f; }

  static int clampInt(double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); }
};

// Scales each pixel of the block's first and last columns and rows by the share of it
// that the layer covers (premultiplied, so all four channels).
void fadeEdges(std::uint8_t* bytes, std::size_t stride, const IntRect& block,
               const EdgeSpan& across, const EdgeSpan& down) {
  const float left = across.coverage(block.c0), right = across.coverage(block.c1 - 1);
  const float top = down.coverage(block.r0), bottom = down.coverage(block.r1 - 1);
  if (left == 1 && right == 1 && top == 1 && bottom == 1) return;
  const auto fade = [](std::uint8_t* px, float share) {
    for (int k = 0; k < 4; ++k)
      px[k] = static_cast<std::uint8_t>(std::lround(static_cast<float>(px[k]) * share));
  };
  const int w = block.c1 - block.c0, h = block.r1 - block.r0;
  for (int r = 0; r < h; ++r) {
    std::uint8_t* row = bytes + static_cast<std::size_t>(r) * stride;
    const float rowShare = down.coverage(block.r0 + r);
    if (rowShare < 1) {
      for (int c = 0; c < w; ++c) fade(row + c * 4, rowShare * across.coverage(block.c0 + c));
      continue;
    }
    if (left < 1) fade(row, left);
    if (right < 1 && w > 1) fade(row + (w - 1) * 4, right);
  }
}

class Planner {
 public:
  Planner(Plan& plan, ImageScaler& scaler) : plan_(plan), scaler_(scaler) {}

  int plan(const ImageNode* node, const AffineTransform& m) {
    if (!node) return -1;
    switch (node->kind) {
      case ImageNodeKind::buffer:
        return sourceLeaf(node->buffer,
                          PixelRect{0, 0, node->buffer.width(), node->buffer.height()}, m);
      case ImageNodeKind::constant: {
        PlanNode p;
        p.kind = PlanKind::constant;
        std::memcpy(p.colour0, node->colour0, sizeof p.colour0);
        if (p.colour0[3] <= 0 && p.colour0[0] <= 0 && p.colour0[1] <= 0 && p.colour0[2] <= 0)
          return -1;
        p.bounds = plan_.canvas;
        if (p.colour0[3] >= 255) p.opaque = plan_.canvas;
        return add(p);
      }
      case ImageNodeKind::crop:
        return crop(node, m);
      case ImageNodeKind::affine:
        return plan(node->inputs[0].node(), m.concatenating(node->transform.inverted()));
      case ImageNodeKind::over: {
        const int top = plan(node->inputs[0].node(), m);
        const int bottom = plan(node->inputs[1].node(), m);
        if (top < 0) return bottom;
        if (bottom < 0) return top;
        // What an opaque picture covers is not drawn.
        if (at(top).opaque.contains(at(bottom).bounds)) return top;
        PlanNode p;
        p.kind = PlanKind::over;
        p.inputs[0] = top;
        p.inputs[1] = bottom;
        p.bounds = at(top).bounds.hull(at(bottom).bounds);
        p.opaque =
            at(top).opaque.area() >= at(bottom).opaque.area() ? at(top).opaque : at(bottom).opaque;
        return add(p);
      }
      case ImageNodeKind::crossfade: {
        const int from = plan(node->inputs[0].node(), m);
        const int to = plan(node->inputs[1].node(), m);
        const auto progress = static_cast<float>(node->progress);
        if (from < 0 && to < 0) return -1;
        if (from < 0) return scaled(to, progress);
        if (to < 0) return scaled(from, 1 - progress);
        PlanNode p;
        p.kind = PlanKind::crossfade;
        p.inputs[0] = from;
        p.inputs[1] = to;
        p.value = progress;
        p.bounds = at(from).bounds.hull(at(to).bounds);
        p.opaque = at(from).opaque.intersection(at(to).opaque);
        return add(p);
      }
      case ImageNodeKind::colorMatrix: {
        const int input = plan(node->inputs[0].node(), m);
        if (input < 0) return -1;
        const float* v = node->vector;
        if (v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] >= 0 && v[3] <= 1)
          return scaled(input, v[3]);
        PlanNode p;
        p.kind = PlanKind::alphaVector;
        p.inputs[0] = input;
        std::memcpy(p.vector, v, sizeof p.vector);
        p.bounds = at(input).bounds;
        return add(p);
      }
      case ImageNodeKind::blendWithAlphaMask: {
        const int mask = plan(node->inputs[2].node(), m);
        const int input = mask < 0 ? -1 : plan(node->inputs[0].node(), m);
        const int background = plan(node->inputs[1].node(), m);
        if (input < 0) return background;
        PlanNode p;
        p.kind = PlanKind::mask;
        p.inputs[0] = input;
        p.inputs[1] = background;
        p.inputs[2] = mask;
        p.bounds = at(input).bounds.intersection(at(mask).bounds);
        if (background >= 0) p.bounds = p.bounds.hull(at(background).bounds);
        if (p.bounds.isEmpty()) return -1;
        return add(p);
      }
      case ImageNodeKind::sourceOut: {
        const int input = plan(node->inputs[0].node(), m);
        if (input < 0) return -1;
        const int background = plan(node->inputs[1].node(), m);
        if (background < 0) return input;
        if (at(background).opaque.contains(at(input).bounds)) return -1;
        PlanNode p;
        p.kind = PlanKind::sourceOut;
        p.inputs[0] = input;
        p.inputs[1] = background;
        p.bounds = at(input).bounds;
        return add(p);
      }
      case ImageNodeKind::maximum: {
        const int a = plan(node->inputs[0].node(), m);
        const int b = plan(node->inputs[1].node(), m);
        if (a < 0) return b;
        if (b < 0) return a;
        PlanNode p;
        p.kind = PlanKind::maximum;
        p.inputs[0] = a;
        p.inputs[1] = b;
        p.bounds = at(a).bounds.hull(at(b).bounds);
        p.opaque = at(a).opaque.area() >= at(b).opaque.area() ? at(a).opaque : at(b).opaque;
        return add(p);
      }
      case ImageNodeKind::radialGradient: {
        PlanNode p;
        p.kind = PlanKind::gradient;
        p.map = pointMap(m);
        p.centreX = node->centre.x;
        p.centreY = node->centre.y;
        p.radius0 = node->radius0;
        p.radius1 = node->radius1;
        std::memcpy(p.colour0, node->colour0, sizeof p.colour0);
        std::memcpy(p.colour1, node->colour1, sizeof p.colour1);
        p.bounds = conservativeBounds(node->extent, m);
        if (p.bounds.isEmpty()) return -1;
        return add(p);
      }
      case ImageNodeKind::graded: {
        const int input = plan(node->inputs[0].node(), m);
        if (input < 0) return -1;
        PlanNode p;
        p.kind = PlanKind::graded;
        p.inputs[0] = input;
        p.grade = node->grade;
        p.bounds = at(input).bounds;
        return add(p);
      }
    }
    return -1;
  }

 private:
  PlanNode& at(int index) { return plan_.nodes[static_cast<std::size_t>(index)]; }

  int add(const PlanNode& node) {
    plan_.nodes.push_back(node);
    return static_cast<int>(plan_.nodes.size()) - 1;
  }

  int scaled(int input, float factor) {
    if (factor >= 1) return input;
    if (!(factor > 0)) return -1;
    PlanNode p;
    p.kind = PlanKind::scale;
    p.inputs[0] = input;
    p.value = factor;
    p.bounds = at(input).bounds;
    return add(p);
  }

  // Node-space point of destination pixel (c, r)'s centre.
  LinearMap pointMap(const AffineTransform& m) const {
    const double h = plan_.height;
    LinearMap l;
    l.a = m.a;
    l.b = -m.c;
    l.c = m.a * 0.5 + m.c * (h - 0.5) + m.tx;
    l.d = m.b;
    l.e = -m.d;
    l.f = m.b * 0.5 + m.d * (h - 0.5) + m.ty;
    return l;
  }

  // The destination pixels a node-space rectangle may touch.
  IntRect conservativeBounds(const ImageRect& rect, const AffineTransform& m) const {
    if (rect.isEmpty()) return {};
    if (rect.isInfinite()) {
      const ImageRect mapped = m.inverted().apply(rect);
      if (mapped.isInfinite()) return plan_.canvas;
      return conservativeBounds(mapped, AffineTransform{});
    }
    const ImageRect d = m.inverted().apply(rect);
    const double h = plan_.height;
    const auto clampInt = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
    IntRect r{clampInt(std::floor(d.minX)) - 1, clampInt(std::floor(h - d.maxY)) - 1,
              clampInt(std::ceil(d.maxX)) + 1, clampInt(std::ceil(h - d.minY)) + 1};
    return r.intersection(plan_.canvas);
  }

  // The destination pixels whose centres lie inside a rectangle of an axis-aligned space.
  IntRect exactBounds(const ImageRect& rect, const AffineTransform& m) const {
    const ImageRect d = m.inverted().apply(rect);
    const double h = plan_.height;
    const auto clampInt = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
    IntRect r{clampInt(std::ceil(d.minX - 0.5 - epsilon)),
              clampInt(std::floor(h - 0.5 - d.maxY + epsilon) + 1),
              clampInt(std::ceil(d.maxX - 0.5 - epsilon)),
              clampInt(std::floor(h - 0.5 - d.minY + epsilon) + 1)};
    return r.intersection(plan_.canvas);
  }

  int crop(const ImageNode* node, const AffineTransform& m) {
    const ImageNode* child = node->inputs[0].node();
    const ImageRect& rect = node->rect;
    if (child->kind == ImageNodeKind::buffer) {
      // A crop of a buffer is a smaller source: whole pixels whose centres are inside.
      const int w = child->buffer.width(), h = child->buffer.height();
      const auto clampInt = [](double v, int lo, int hi) {
        return static_cast<int>(std::clamp(v, double(lo), double(hi)));
      };
      PixelRect s{clampInt(std::ceil(rect.minX - 0.5 - epsilon), 0, w),
                  clampInt(std::floor(h - 0.5 - rect.maxY + epsilon) + 1, 0, h),
                  clampInt(std::ceil(rect.maxX - 0.5 - epsilon), 0, w),
                  clampInt(std::floor(h - 0.5 - rect.minY + epsilon) + 1, 0, h)};
      return sourceLeaf(child->buffer, s, m);
    }
    const int input = plan(child, m);
    if (input < 0) return -1;
    if (isAxisAligned(m) && m.a > 0 && m.d > 0) {
      const IntRect clip = exactBounds(rect, m);
      if (clip.contains(at(input).bounds)) return input;
      if (clip.isEmpty()) return -1;
      PlanNode p;
      p.kind = PlanKind::clip;
      p.inputs[0] = input;
      p.bounds = at(input).bounds.intersection(clip);
      p.opaque = at(input).opaque.intersection(clip);
      p.source = PixelRect{clip.c0, clip.r0, clip.c1, clip.r1};
      if (p.bounds.isEmpty()) return -1;
      return add(p);
    }
    PlanNode p;
    p.kind = PlanKind::pixelClip;
    p.inputs[0] = input;
    p.map = pointMap(m);
    p.rect = rect;
    p.bounds = at(input).bounds.intersection(conservativeBounds(rect, m));
    if (p.bounds.isEmpty()) return -1;
    return add(p);
  }

  std::uint8_t* intermediate(std::size_t bytes) {
    if (plan_.intermediatesUsed == plan_.intermediates.size()) plan_.intermediates.emplace_back();
    auto& slot = plan_.intermediates[plan_.intermediatesUsed++];
    if (slot.capacity < bytes) {
      slot.bytes.reset(new std::uint8_t[bytes]);
      slot.capacity = bytes;
    }
    return slot.bytes.get();
  }

  int sourceLeaf(const PixelBuffer& buffer, PixelRect source, const AffineTransform& m) {
    if (source.isEmpty()) return -1;
    const LinearMap point = pointMap(m);
    const double h = buffer.height();
    // Source column and row (pixel centres at whole numbers).
    LinearMap s;
    s.a = point.a;
    s.b = point.b;
    s.c = point.c - 0.5;
    s.d = -point.d;
    s.e = -point.e;
    s.f = h - 0.5 - point.f;
    const bool axisAligned = std::abs(s.b) < epsilon && std::abs(s.d) < epsilon;
    PlanNode p;
    if (axisAligned && std::abs(s.a - 1) < epsilon && std::abs(s.e - 1) < epsilon &&
        nearInteger(s.c) && nearInteger(s.f)) {
      // A whole-pixel move: rows are copied.
      p.kind = PlanKind::copy;
      p.pixels = buffer.data();
      p.bytesPerRow = buffer.bytesPerRow();
      p.offsetX = static_cast<int>(std::lround(s.c));
      p.offsetY = static_cast<int>(std::lround(s.f));
      p.source = source;
      p.bounds = IntRect{source.x0 - p.offsetX, source.y0 - p.offsetY, source.x1 - p.offsetX,
                         source.y1 - p.offsetY}
                     .intersection(plan_.canvas);
      if (p.bounds.isEmpty()) return -1;
      if (buffer.isOpaque()) p.opaque = p.bounds;
      return add(p);
    }
    if (axisAligned && s.a > 0 && s.e > 0) {
      // An axis-aligned scale: once through the scaler, then copied like a move. The
      // layer's edges rarely fall on whole pixels (a portrait picture fitted to 16:9 ends
      // half-way across a column): each edge pixel keeps the share of its area that the
      // layer covers, so that the edge neither snaps to a pixel nor hardens against the
      // rotated path's.
      const double kx = s.c + 0.5 - 0.5 * s.a;  // source x = a·(c + 0.5) + kx
      const double ky = s.f + 0.5 - 0.5 * s.e;
      const EdgeSpan across{(source.x0 - kx) / s.a, (source.x1 - kx) / s.a};
      const EdgeSpan down{(source.y0 - ky) / s.e, (source.y1 - ky) / s.e};
      IntRect out{across.first(), down.first(), across.last(), down.last()};
      out = out.intersection(plan_.canvas);
      if (out.isEmpty()) return -1;
      const int w = out.c1 - out.c0, hh = out.r1 - out.r0;
      const std::size_t stride = static_cast<std::size_t>(w) * 4;
      std::uint8_t* bytes = intermediate(stride * static_cast<std::size_t>(hh));
      scaler_.resample(buffer.data(), buffer.bytesPerRow(), source, bytes, stride, w, hh,
                       ScaleAxis{s.a, kx + s.a * out.c0}, ScaleAxis{s.e, ky + s.e * out.r0});
      fadeEdges(bytes, stride, out, across, down);
      p.kind = PlanKind::copy;
      p.pixels = bytes;
      p.bytesPerRow = stride;
      p.offsetX = -out.c0;
      p.offsetY = -out.r0;
      p.source = PixelRect{0, 0, w, hh};
      p.bounds = out;
      if (buffer.isOpaque()) {
        p.opaque = IntRect{out.c0 + (across.covers(out.c0) ? 0 : 1),
                           out.r0 + (down.covers(out.r0) ? 0 : 1),
                           out.c1 - (across.covers(out.c1 - 1) ? 0 : 1),
                           out.r1 - (down.covers(out.r1 - 1) ? 0 : 1)}
                       .intersection(out);
      }
      return add(p);
    }
    // Rotated, skewed or mirrored: sampled bilinearly per pixel.
    p.kind = PlanKind::bilinear;
    p.pixels = buffer.data();
    p.bytesPerRow = buffer.bytesPerRow();
    p.source = source;
    p.map = s;
    // The destination pixels whose samples may touch the source: invert the map.
    const double det = s.a * s.e - s.b * s.d;
    if (!std::isfinite(1.0 / det)) return -1;
    const auto back = [&](double x, double y) {
      const double dx = x - s.c, dy = y - s.f;
      return ImagePoint{(s.e * dx - s.b * dy) / det, (-s.d * dx + s.a * dy) / det};
    };
    const double x0 = source.x0 - 1, x1 = source.x1, y0 = source.y0 - 1, y1 = source.y1;
    const ImagePoint corners[4] = {back(x0, y0), back(x1, y0), back(x0, y1), back(x1, y1)};
    double minC = corners[0].x, maxC = corners[0].x, minR = corners[0].y, maxR = corners[0].y;
    for (const ImagePoint& q : corners) {
      minC = std::min(minC, q.x);
      maxC = std::max(maxC, q.x);
      minR = std::min(minR, q.y);
      maxR = std::max(maxR, q.y);
    }
    const auto clampInt = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
    p.bounds = IntRect{clampInt(std::floor(minC)) - 1, clampInt(std::floor(minR)) - 1,
                       clampInt(std::ceil(maxC)) + 2, clampInt(std::ceil(maxR)) + 2}
                   .intersection(plan_.canvas);
    if (p.bounds.isEmpty()) return -1;
    return add(p);
  }

  Plan& plan_;
  ImageScaler& scaler_;
};

void zeroOutside(float* out, int base, Range want, Range have) {
  if (want.isEmpty()) return;
  if (have.isEmpty()) {
    std::memset(out + (want.c0 - base) * 4, 0, sizeof(float) * 4 * (want.c1 - want.c0));
    return;
  }
  if (have.c0 > want.c0)
    std::memset(out + (want.c0 - base) * 4, 0, sizeof(float) * 4 * (have.c0 - want.c0));
  if (want.c1 > have.c1)
    std::memset(out + (have.c1 - base) * 4, 0, sizeof(float) * 4 * (want.c1 - have.c1));
}

class Evaluator {
 public:
  explicit Evaluator(const Plan& plan) : plan_(plan) {}

  // Writes the node over columns [c0, c1) of row r into out (out[0] is column c0) and
  // returns the columns it wrote; the others are transparent and left untouched.
  Range eval(int index, int r, int c0, int c1, float* out, int depth) const {
    const PlanNode& n = plan_.nodes[static_cast<std::size_t>(index)];
    if (r < n.bounds.r0 || r >= n.bounds.r1 || depth >= maxDepth) return {};
    const Range span = intersect({c0, c1}, {n.bounds.c0, n.bounds.c1});
    if (span.isEmpty()) return {};
    float* at = out + (span.c0 - c0) * 4;
    const auto count = static_cast<std::size_t>(span.c1 - span.c0);
    switch (n.kind) {
      case PlanKind::copy: {
        const std::uint8_t* row = n.pixels +
                                  static_cast<std::size_t>(r + n.offsetY) * n.bytesPerRow +
                                  static_cast<std::size_t>(span.c0 + n.offsetX) * 4;
        PixelKernels::load(row, at, count);
        return span;
      }
      case PlanKind::bilinear:
        bilinear(n, r, span, at);
        return span;
      case PlanKind::constant:
        PixelKernels::fill(at, n.colour0, count);
        return span;
      case PlanKind::gradient:
        gradient(n, r, span, at);
        return span;
      case PlanKind::clip: {
        const Range inside = intersect(span, {n.source.x0, n.source.x1});
        if (inside.isEmpty() || r < n.source.y0 || r >= n.source.y1) return {};
        return eval(n.inputs[0], r, inside.c0, inside.c1, out + (inside.c0 - c0) * 4, depth + 1);
      }
      case PlanKind::pixelClip: {
        const Range got = eval(n.inputs[0], r, span.c0, span.c1, at, depth + 1);
        for (int c = got.c0; c < got.c1; ++c) {
          const double x = n.map.a * c + n.map.b * r + n.map.c;
          const double y = n.map.d * c + n.map.e * r + n.map.f;
          if (!(x >= n.rect.minX && x < n.rect.maxX && y >= n.rect.minY && y < n.rect.maxY))
            std::memset(at + (c - span.c0) * 4, 0, sizeof(float) * 4);
        }
        return got;
      }
      case PlanKind::over:
        return over(n, r, span, at, depth);
      case PlanKind::crossfade: {
        float* other = evalScratch.span(depth);
        const Range a = eval(n.inputs[0], r, span.c0, span.c1, at, depth + 1);
        const Range b = eval(n.inputs[1], r, span.c0, span.c1, other, depth + 1);
        const Range u = hull(a, b);
        if (u.isEmpty()) return {};
        zeroOutside(at, span.c0, u, a);
        zeroOutside(other, span.c0, u, b);
        PixelKernels::lerp(at + (u.c0 - span.c0) * 4, other + (u.c0 - span.c0) * 4, n.value,
                           static_cast<std::size_t>(u.c1 - u.c0));
        return u;
      }
      case PlanKind::scale: {
        const Range got = eval(n.inputs[0], r, span.c0, span.c1, at, depth + 1);
        if (!got.isEmpty())
          PixelKernels::scale(at + (got.c0 - span.c0) * 4, n.value,
                              static_cast<std::size_t>(got.c1 - got.c0));
        return got;
      }
      case PlanKind::alphaVector: {
        const Range got = eval(n.inputs[0], r, span.c0, span.c1, at, depth + 1);
        if (!got.isEmpty())
          PixelKernels::alphaVector(at + (got.c0 - span.c0) * 4, n.vector,
                                    static_cast<std::size_t>(got.c1 - got.c0));
        return got;
      }
      case PlanKind::mask:
        return mask(n, r, span, at, depth);
      case PlanKind::sourceOut: {
        // Nothing is left where the background is known to be opaque.
        const Range hidden = opaqueRun(n.inputs[1], r, depth + 1);
        if (hidden.c0 <= span.c0 && hidden.c1 >= span.c1) return {};
        const Range in = eval(n.inputs[0], r, span.c0, span.c1, at, depth + 1);
        if (in.isEmpty()) return {};
        float* background = evalScratch.span(depth);
        const Range bg = eval(n.inputs[1], r, in.c0, in.c1, background, depth + 1);
        if (!bg.isEmpty())
          PixelKernels::sourceOut(at + (bg.c0 - span.c0) * 4, background + (bg.c0 - in.c0) * 4,
                                  static_cast<std::size_t>(bg.c1 - bg.c0));
        return in;
      }
      case PlanKind::maximum: {
        float* other = evalScratch.span(depth);
        const Range a = eval(n.inputs[0], r, span.c0, span.c1, at, depth + 1);
        const Range b = eval(n.inputs[1], r, span.c0, span.c1, other, depth + 1);
        const Range u = hull(a, b);
        if (u.isEmpty()) return {};
        zeroOutside(at, span.c0, u, a);
        if (!b.isEmpty())
          PixelKernels::maximum(at + (b.c0 - span.c0) * 4, other + (b.c0 - span.c0) * 4,
                                static_cast<std::size_t>(b.c1 - b.c0));
        return u;
      }
      case PlanKind::graded: {
        const Range got = eval(n.inputs[0], r, span.c0, span.c1, at, depth + 1);
        if (!got.isEmpty())
          n.grade->apply(at + (got.c0 - span.c0) * 4, static_cast<std::size_t>(got.c1 - got.c0));
        return got;
      }
    }
    return {};
  }

 private:
  Range over(const PlanNode& n, int r, Range span, float* at, int depth) const {
    const PlanNode& top = plan_.nodes[static_cast<std::size_t>(n.inputs[0])];
    Range covered{};
    if (r >= top.opaque.r0 && r < top.opaque.r1)
      covered = intersect(span, {top.opaque.c0, top.opaque.c1});
    if (!covered.isEmpty() && covered.c0 == span.c0 && covered.c1 == span.c1)
      return eval(n.inputs[0], r, span.c0, span.c1, at, depth + 1);
    // The background only where the top is not known to cover it.
    Range left{}, right{};
    if (covered.isEmpty()) {
      left = eval(n.inputs[1], r, span.c0, span.c1, at, depth + 1);
    } else {
      if (covered.c0 > span.c0) left = eval(n.inputs[1], r, span.c0, covered.c0, at, depth + 1);
      if (covered.c1 < span.c1)
        right =
            eval(n.inputs[1], r, covered.c1, span.c1, at + (covered.c1 - span.c0) * 4, depth + 1);
    }
    float* topSpan = evalScratch.span(depth);
    const Range t = eval(n.inputs[0], r, span.c0, span.c1, topSpan, depth + 1);
    const Range background = hull(left, right);
    const Range u = hull(background, t);
    if (u.isEmpty()) return {};
    zeroOutside(at, span.c0, u, background);
    if (!left.isEmpty() && !right.isEmpty() && right.c0 > left.c1)
      zeroOutside(at, span.c0, {left.c1, right.c0}, {});
    if (!t.isEmpty())
      PixelKernels::over(at + (t.c0 - span.c0) * 4, topSpan + (t.c0 - span.c0) * 4,
                         static_cast<std::size_t>(t.c1 - t.c0));
    return u;
  }

  // Columns of row r where a node is known to be fully opaque: enough to let masks skip
  // their interiors (a rounded outline is the maximum of crops of white).
  Range opaqueRun(int index, int r, int depth) const {
    if (index < 0 || depth >= maxDepth) return {};
    const PlanNode& n = plan_.nodes[static_cast<std::size_t>(index)];
    if (r < n.bounds.r0 || r >= n.bounds.r1) return {};
    const Range inBounds{n.bounds.c0, n.bounds.c1};
    switch (n.kind) {
      case PlanKind::constant:
        return n.colour0[3] >= 255 ? inBounds : Range{};
      case PlanKind::clip:
        if (r < n.source.y0 || r >= n.source.y1) return {};
        return intersect(
            intersect(opaqueRun(n.inputs[0], r, depth + 1), {n.source.x0, n.source.x1}), inBounds);
      case PlanKind::maximum: {
        const Range a = opaqueRun(n.inputs[0], r, depth + 1);
        const Range b = opaqueRun(n.inputs[1], r, depth + 1);
        if (!a.isEmpty() && !b.isEmpty() && a.c0 <= b.c1 && b.c0 <= a.c1) return hull(a, b);
        return a.c1 - a.c0 >= b.c1 - b.c0 ? a : b;
      }
      default:
        if (r >= n.opaque.r0 && r < n.opaque.r1)
          return intersect({n.opaque.c0, n.opaque.c1}, inBounds);
        return {};
    }
  }

  Range mask(const PlanNode& n, int r, Range span, float* at, int depth) const {
    // Where the mask is opaque the input shows as it is: only the rest is blended.
    const Range full = intersect(opaqueRun(n.inputs[2], r, depth + 1), span);
    if (full.c1 - full.c0 < 16) return maskBlend(n, r, span, at, depth);
    Range left{}, right{};
    if (full.c0 > span.c0) left = maskBlend(n, r, {span.c0, full.c0}, at, depth);
    const Range middle =
        eval(n.inputs[0], r, full.c0, full.c1, at + (full.c0 - span.c0) * 4, depth + 1);
    zeroOutside(at, span.c0, full, middle);
    if (full.c1 < span.c1)
      right = maskBlend(n, r, {full.c1, span.c1}, at + (full.c1 - span.c0) * 4, depth);
    if (!left.isEmpty() && left.c1 < full.c0) zeroOutside(at, span.c0, {left.c1, full.c0}, {});
    if (!right.isEmpty() && right.c0 > full.c1) zeroOutside(at, span.c0, {full.c1, right.c0}, {});
    return hull(hull(left, full), right);
  }

  Range maskBlend(const PlanNode& n, int r, Range span, float* at, int depth) const {
    float* maskSpan = evalScratch.span(depth);
    const Range m = eval(n.inputs[2], r, span.c0, span.c1, maskSpan, depth + 1);
    Range background{};
    if (n.inputs[1] >= 0) background = eval(n.inputs[1], r, span.c0, span.c1, at, depth + 1);
    if (m.isEmpty()) return background;
    float* inputSpan = evalScratch.span(depth + 1);
    const Range in = eval(n.inputs[0], r, m.c0, m.c1, inputSpan + (m.c0 - span.c0) * 4, depth + 2);
    const Range shown = intersect(in, m);
    const Range u = hull(background, shown);
    if (u.isEmpty()) return {};
    zeroOutside(at, span.c0, u, background);
    // Where the mask is, the background gives way to the input (transparent where it has
    // none).
    const Range blend = intersect(m, u);
    if (blend.isEmpty()) return u;
    zeroOutside(inputSpan, span.c0, blend, in);
    PixelKernels::blendWithMask(at + (blend.c0 - span.c0) * 4, inputSpan + (blend.c0 - span.c0) * 4,
                                maskSpan + (blend.c0 - span.c0) * 4,
                                static_cast<std::size_t>(blend.c1 - blend.c0));
    return u;
  }

  static void bilinear(const PlanNode& n, int r, Range span, float* out) {
    const PixelRect& s = n.source;
    for (int c = span.c0; c < span.c1; ++c) {
      const double x = n.map.a * c + n.map.b * r + n.map.c;
      const double y = n.map.d * c + n.map.e * r + n.map.f;
      float* px = out + (c - span.c0) * 4;
      px[0] = px[1] = px[2] = px[3] = 0;
      if (!(x > s.x0 - 1 && x < s.x1 && y > s.y0 - 1 && y < s.y1)) continue;
      const double fx0 = std::floor(x), fy0 = std::floor(y);
      const int i = static_cast<int>(fx0), j = static_cast<int>(fy0);
      const float fx = static_cast<float>(x - fx0), fy = static_cast<float>(y - fy0);
      const float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
      if (i >= s.x0 && i + 1 < s.x1 && j >= s.y0 && j + 1 < s.y1) {
        // Inside the source: all four taps, unchecked.
        const std::uint8_t* t0 = n.pixels + static_cast<std::size_t>(j) * n.bytesPerRow +
                                 static_cast<std::size_t>(i) * 4;
        const std::uint8_t* t1 = t0 + n.bytesPerRow;
        for (int k = 0; k < 4; ++k)
          px[k] = w[0] * t0[k] + w[1] * t0[4 + k] + w[2] * t1[k] + w[3] * t1[4 + k];
        continue;
      }
      const int ci[4] = {i, i + 1, i, i + 1};
      const int rj[4] = {j, j, j + 1, j + 1};
      for (int k = 0; k < 4; ++k) {
        if (ci[k] < s.x0 || ci[k] >= s.x1 || rj[k] < s.y0 || rj[k] >= s.y1 || w[k] == 0) continue;
        const std::uint8_t* t = n.pixels + static_cast<std::size_t>(rj[k]) * n.bytesPerRow +
                                static_cast<std::size_t>(ci[k]) * 4;
        px[0] += w[k] * t[0];
        px[1] += w[k] * t[1];
        px[2] += w[k] * t[2];
        px[3] += w[k] * t[3];
      }
    }
  }

  static void gradient(const PlanNode& n, int r, Range span, float* out) {
    const double spread = n.radius1 - n.radius0;
    for (int c = span.c0; c < span.c1; ++c) {
      const double x = n.map.a * c + n.map.b * r + n.map.c - n.centreX;
      const double y = n.map.d * c + n.map.e * r + n.map.f - n.centreY;
      const double d = std::sqrt(x * x + y * y);
      double t;
      if (spread > 0)
        t = std::clamp((d - n.radius0) / spread, 0.0, 1.0);
      else
        t = d < n.radius0 ? 0.0 : 1.0;
      const auto ft = static_cast<float>(t);
      float* px = out + (c - span.c0) * 4;
      for (int k = 0; k < 4; ++k) px[k] = n.colour0[k] + (n.colour1[k] - n.colour0[k]) * ft;
    }
  }

  const Plan& plan_;
};

// Whether row r lies in [a, b); `same` is narrowed to the rows after r that answer alike,
// so that a row's walk is kept for the rows below it while every answer holds.
bool inRows(int r, int a, int b, int& same) {
  if (r < a) {
    same = std::min(same, a);
    return false;
  }
  if (r < b) {
    same = std::min(same, b);
    return true;
  }
  return false;
}

// The first column of [c, end) where a node may show in row r (end when it shows nowhere
// there); never later than the real one.
int firstShown(const Plan& plan, int index, int r, int c, int end, int depth, int& same) {
  if (index < 0 || c >= end) return end;
  const PlanNode& n = plan.nodes[static_cast<std::size_t>(index)];
  if (!inRows(r, n.bounds.r0, n.bounds.r1, same) || c >= n.bounds.c1) return end;
  const int from = std::max(c, n.bounds.c0);
  if (from >= end) return end;
  if (depth >= maxDepth) return from;
  switch (n.kind) {
    case PlanKind::over:
    case PlanKind::maximum:
      // Transparent where both are.
      return std::min(firstShown(plan, n.inputs[0], r, from, end, depth + 1, same),
                      firstShown(plan, n.inputs[1], r, from, end, depth + 1, same));
    case PlanKind::clip: {
      if (!inRows(r, n.source.y0, n.source.y1, same)) return end;
      const int a = std::max(from, n.source.x0), b = std::min(end, n.source.x1);
      if (a >= b) return end;
      const int t = firstShown(plan, n.inputs[0], r, a, b, depth + 1, same);
      return t >= b ? end : t;
    }
    default:
      return from;
  }
}

// Where a node that shows at column c may stop showing: a guess that only sizes the
// stretch drawn the general way.
int shownRunEnd(const Plan& plan, int index, int r, int c, int end, int depth, int& same) {
  const PlanNode& n = plan.nodes[static_cast<std::size_t>(index)];
  const int limit = std::min(end, n.bounds.c1);
  if (depth >= maxDepth) return limit;
  switch (n.kind) {
    case PlanKind::over:
    case PlanKind::maximum: {
      int run = c + 1;
      for (int k = 0; k < 2; ++k)
        if (firstShown(plan, n.inputs[k], r, c, c + 1, depth + 1, same) == c)
          run = std::max(run, shownRunEnd(plan, n.inputs[k], r, c, limit, depth + 1, same));
      return std::min(run, limit);
    }
    case PlanKind::clip:
      return std::max(c + 1, std::min(shownRunEnd(plan, n.inputs[0], r, c, limit, depth + 1, same),
                                      n.source.x1));
    default:
      return std::max(c + 1, limit);
  }
}

// What gives row r its pixels from column c on, as far as `end`: nothing (transparent),
// one plain source whole, or a node to be drawn the general way.
struct RowSegment {
  int index = -1;  // none: transparent
  int end = 0;
};

// Follows the top of the row from column c down through what covers it or leaves it
// uncovered, so that the windows of a mosaic are copied between their edges and only
// the edges, borders and captions are blended.
RowSegment rowSegment(const Plan& plan, const int root, int r, int c, int end, int& same) {
  int index = root;
  for (int guard = 0; guard < maxDepth; ++guard) {
    if (index < 0) return {-1, end};
    const PlanNode& n = plan.nodes[static_cast<std::size_t>(index)];
    if (!inRows(r, n.bounds.r0, n.bounds.r1, same) || c >= n.bounds.c1) return {-1, end};
    if (c < n.bounds.c0) return {-1, std::min(end, n.bounds.c0)};
    end = std::min(end, n.bounds.c1);
    if (n.kind == PlanKind::over) {
      const PlanNode& top = plan.nodes[static_cast<std::size_t>(n.inputs[0])];
      if (inRows(r, top.opaque.r0, top.opaque.r1, same) && top.opaque.c0 <= c &&
          top.opaque.c1 > c) {
        index = n.inputs[0];
        end = std::min(end, top.opaque.c1);
        continue;
      }
      const int shown = firstShown(plan, n.inputs[0], r, c, end, 0, same);
      if (shown > c) {
        index = n.inputs[1];
        end = shown;
        continue;
      }
      return {index, shownRunEnd(plan, n.inputs[0], r, c, end, 0, same)};
    }
    if (n.kind == PlanKind::clip) {
      if (!inRows(r, n.source.y0, n.source.y1, same) || c >= n.source.x1) return {-1, end};
      if (c < n.source.x0) return {-1, std::min(end, n.source.x0)};
      index = n.inputs[0];
      end = std::min(end, n.source.x1);
      continue;
    }
    return {index, end};
  }
  return {root, end};  // too deep to follow: drawn whole
}

}  // namespace

RenderContext::RenderContext(WorkerPool* pool)
    : pool_(pool ? pool : &WorkerPool::shared()), scaler_(pool_), plan_(std::make_unique<Plan>()) {}

RenderContext::~RenderContext() = default;

void RenderContext::clearCaches() {
  // Nothing kept: nothing to free, and no allocation to reserve the list again.
  if (plan_->intermediates.empty()) return;
  plan_->intermediates.clear();
  plan_->intermediates.shrink_to_fit();
  plan_->intermediates.reserve(32);
}

bool RenderContext::render(const Image& image, PixelBuffer& destination) {
  std::uint8_t* bytes = destination.mutableData();
  if (!bytes) return false;
  render(image, bytes, destination.bytesPerRow(), destination.width(), destination.height());
  return true;
}

void RenderContext::render(const Image& image, std::uint8_t* destination, std::size_t bytesPerRow,
                           int width, int height) {
  if (width <= 0 || height <= 0) return;
  Plan& plan = *plan_;
  plan.nodes.clear();
  plan.intermediatesUsed = 0;
  plan.width = width;
  plan.height = height;
  plan.canvas = IntRect{0, 0, width, height};
  Planner planner(plan, scaler_);
  const int root = planner.plan(image.node(), AffineTransform{});
  const IntRect bounds = root >= 0 ? plan.nodes[static_cast<std::size_t>(root)].bounds : IntRect{};

  // The calling thread takes tiles too: its span buffers are made here, whichever it gets.
  const int depth = std::min(static_cast<int>(plan.nodes.size()) + 2, maxDepth + 2);
  for (int d = 0; d <= depth; ++d) evalScratch.span(d);
  evalScratch.span(maxDepth + 2);

  const int columns = (width + tileWidth - 1) / tileWidth;
  const int rows = (height + tileHeight - 1) / tileHeight;
  const Evaluator evaluator(plan);
  // Columns [c0, c1) of row r as one node gives them, out and span at column c0.
  const auto drawSegment = [&](int index, int r, int c0, int c1, std::uint8_t* out, float* span) {
    const std::size_t spanBytes = static_cast<std::size_t>(c1 - c0) * 4;
    if (index < 0) {
      std::memset(out, 0, spanBytes);
      return;
    }
    const PlanNode* top = &plan.nodes[static_cast<std::size_t>(index)];
    // A span that one plain source covers is copied byte for byte.
    if (top && top->kind == PlanKind::copy && top->bounds.coversRow(r, c0, c1)) {
      std::memcpy(out,
                  top->pixels + static_cast<std::size_t>(r + top->offsetY) * top->bytesPerRow +
                      static_cast<std::size_t>(c0 + top->offsetX) * 4,
                  spanBytes);
      return;
    }
    if (top && top->kind == PlanKind::over) {
      const PlanNode& a = plan.nodes[static_cast<std::size_t>(top->inputs[0])];
      const PlanNode& b = plan.nodes[static_cast<std::size_t>(top->inputs[1])];
      if (a.kind == PlanKind::copy && b.kind == PlanKind::copy && a.bounds.coversRow(r, c0, c1) &&
          b.bounds.coversRow(r, c0, c1)) {
        PixelKernels::overBytes(a.pixels + static_cast<std::size_t>(r + a.offsetY) * a.bytesPerRow +
                                    static_cast<std::size_t>(c0 + a.offsetX) * 4,
                                b.pixels + static_cast<std::size_t>(r + b.offsetY) * b.bytesPerRow +
                                    static_cast<std::size_t>(c0 + b.offsetX) * 4,
                                out, static_cast<std::size_t>(c1 - c0));
        return;
      }
      // A layer at an opacity over a plain background, both whole rows of sources.
      if (a.kind == PlanKind::scale && b.kind == PlanKind::copy && b.bounds.coversRow(r, c0, c1)) {
        const PlanNode& s = plan.nodes[static_cast<std::size_t>(a.inputs[0])];
        if (s.kind == PlanKind::copy && s.bounds.coversRow(r, c0, c1)) {
          PixelKernels::overScaledBytes(
              s.pixels + static_cast<std::size_t>(r + s.offsetY) * s.bytesPerRow +
                  static_cast<std::size_t>(c0 + s.offsetX) * 4,
              a.value,
              b.pixels + static_cast<std::size_t>(r + b.offsetY) * b.bytesPerRow +
                  static_cast<std::size_t>(c0 + b.offsetX) * 4,
              out, static_cast<std::size_t>(c1 - c0));
          return;
        }
      }
    }
    if (top && top->kind == PlanKind::crossfade) {
      const PlanNode& a = plan.nodes[static_cast<std::size_t>(top->inputs[0])];
      const PlanNode& b = plan.nodes[static_cast<std::size_t>(top->inputs[1])];
      if (a.kind == PlanKind::copy && b.kind == PlanKind::copy && a.bounds.coversRow(r, c0, c1) &&
          b.bounds.coversRow(r, c0, c1)) {
        PixelKernels::crossfadeBytes(
            a.pixels + static_cast<std::size_t>(r + a.offsetY) * a.bytesPerRow +
                static_cast<std::size_t>(c0 + a.offsetX) * 4,
            b.pixels + static_cast<std::size_t>(r + b.offsetY) * b.bytesPerRow +
                static_cast<std::size_t>(c0 + b.offsetX) * 4,
            out, top->value, static_cast<std::size_t>(c1 - c0));
        return;
      }
    }
    const Range got = evaluator.eval(index, r, c0, c1, span, 0);
    if (got.isEmpty()) {
      std::memset(out, 0, spanBytes);
      return;
    }
    if (got.c0 > c0) std::memset(out, 0, static_cast<std::size_t>(got.c0 - c0) * 4);
    if (got.c1 < c1)
      std::memset(out + static_cast<std::size_t>(got.c1 - c0) * 4, 0,
                  static_cast<std::size_t>(c1 - got.c1) * 4);
    PixelKernels::store(span + (got.c0 - c0) * 4, out + static_cast<std::size_t>(got.c0 - c0) * 4,
                        static_cast<std::size_t>(got.c1 - got.c0));
  };
  pool_->parallelFor(static_cast<std::size_t>(columns * rows), [&](std::size_t tile) {
    const int c0 = static_cast<int>(tile % static_cast<std::size_t>(columns)) * tileWidth;
    const int r0 = static_cast<int>(tile / static_cast<std::size_t>(columns)) * tileHeight;
    const int c1 = std::min(width, c0 + tileWidth);
    const int r1 = std::min(height, r0 + tileHeight);
    const std::size_t spanBytes = static_cast<std::size_t>(c1 - c0) * 4;
    const bool outside = IntRect{c0, r0, c1, r1}.intersection(bounds).isEmpty();
    float* span = outside ? nullptr : evalScratch.span(maxDepth + 2);
    const auto rowAt = [&](int r) {
      return destination + static_cast<std::size_t>(r) * bytesPerRow +
             static_cast<std::size_t>(c0) * 4;
    };
    for (int r = r0; r < r1;) {
      if (outside || r < bounds.r0 || r >= bounds.r1) {
        std::memset(rowAt(r), 0, spanBytes);
        ++r;
        continue;
      }
      // The row's stretches, kept for the rows below that the walk answers alike.
      constexpr int kept = 32;
      RowSegment segments[kept];
      int count = 0;
      int same = r1;
      for (int c = c0; c < c1; ++count) {
        const RowSegment segment = rowSegment(plan, root, r, c, c1, same);
        if (count < kept) segments[count] = segment;
        drawSegment(segment.index, r, c, segment.end,
                    rowAt(r) + static_cast<std::size_t>(c - c0) * 4, span + (c - c0) * 4);
        c = segment.end;
      }
      if (count > kept) same = r + 1;
      for (int below = r + 1; below < same; ++below)
        for (int k = 0, c = c0; k < count; c = segments[k++].end)
          drawSegment(segments[k].index, below, c, segments[k].end,
                      rowAt(below) + static_cast<std::size_t>(c - c0) * 4, span + (c - c0) * 4);
      r = std::max(same, r + 1);
    }
  });
}

}  // namespace vorlantic
