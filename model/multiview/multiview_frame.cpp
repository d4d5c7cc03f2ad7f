#include "model/multiview/multiview_frame.h"

#include <algorithm>
#include <cmath>

namespace vorlantic {

namespace {

constexpr double tolerance = 0.000001;
constexpr double smallestWidth = 1.0 / 12.0;

double pulledEdge(double edge, double width) {
  if (!std::isfinite(edge) || edge < 0) edge = 0;
  return std::min(edge, 1 - width);
}

}  // namespace

bool MultiviewFrame::isOnCanvas() const {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width)) return false;
  if (x < -tolerance || y < -tolerance) return false;
  if (width < smallestWidth - tolerance || width > 1 + tolerance) return false;
  return x + width <= 1 + tolerance && y + width <= 1 + tolerance;
}

MultiviewFrame MultiviewFrame::pulledOntoCanvas() const {
  MultiviewFrame frame;
  frame.width = std::isfinite(width) ? std::clamp(width, smallestWidth, 1.0) : smallestWidth;
  frame.x = pulledEdge(x, frame.width);
  frame.y = pulledEdge(y, frame.width);
  return frame;
}

bool MultiviewFrame::overlaps(const MultiviewFrame& other) const {
  const double across = std::min(x + width, other.x + other.width) - std::max(x, other.x);
  const double down = std::min(y + width, other.y + other.width) - std::max(y, other.y);
  return across > tolerance && down > tolerance;
}

bool MultiviewFrame::readsBefore(const MultiviewFrame& a, const MultiviewFrame& b) {
  if (std::abs(a.y - b.y) > tolerance) return a.y < b.y;
  return a.x < b.x;
}

MultiviewFrame Coding<MultiviewFrame>::decode(const Decoder& d) {
  const auto c = d.keyed();
  return {c.require<double>("x"), c.require<double>("y"), c.require<double>("width")};
}

void Coding<MultiviewFrame>::encode(Encoder& e, const MultiviewFrame& frame) {
  auto c = e.keyed();
  c.put("x", frame.x);
  c.put("y", frame.y);
  c.put("width", frame.width);
}

}  // namespace vorlantic

std::size_t std::hash<vorlantic::MultiviewFrame>::operator()(
    const vorlantic::MultiviewFrame& frame) const noexcept {
  // Equal frames hash alike; 0.0 and -0.0 are equal, so both hash as 0.
  const auto part = [](double value) { return std::hash<double>{}(value == 0 ? 0.0 : value); };
  std::size_t seed = part(frame.x);
  for (double value : {frame.y, frame.width})
    seed ^= part(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}
