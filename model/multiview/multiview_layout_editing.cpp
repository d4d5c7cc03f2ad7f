#include "model/multiview/multiview_layout_editing.h"

#include <cmath>

namespace vorlantic::MultiviewLayoutEditing {

namespace {

double onGrid(double value) { return std::round(value / gridStep) * gridStep; }

bool isStandardWidth(double width) {
  for (const double standard : standardWidths)
    if (std::abs(width - standard) <= 1e-9) return true;
  return false;
}

double nearestStart(double value, double width, const std::vector<double>& edges) {
  double best = onGrid(value);
  double distance = std::abs(best - value);
  for (const double e : edges) {
    const double start = std::abs(e - value);
    if (start < snapDistance && start < distance) {
      best = e;
      distance = start;
    }
    const double end = std::abs(e - width - value);
    if (end < snapDistance && end < distance) {
      best = e - width;
      distance = end;
    }
  }
  return best;
}

}  // namespace

bool fits(const MultiviewFrame& frame, const std::vector<MultiviewFrame>& among) {
  if (!frame.isOnCanvas()) return false;
  for (const MultiviewFrame& other : among)
    if (frame.overlaps(other)) return false;
  return true;
}

MultiviewFrame snapped(const MultiviewFrame& frame, const std::vector<MultiviewFrame>& among) {
  std::vector<double> horizontal;
  std::vector<double> vertical;
  for (const MultiviewFrame& other : among) {
    horizontal.push_back(other.x);
    horizontal.push_back(other.x + other.width);
    vertical.push_back(other.y);
    vertical.push_back(other.y + other.width);
  }
  horizontal.insert(horizontal.end(), {0.0, 1.0});
  vertical.insert(vertical.end(), {0.0, 1.0});
  return MultiviewFrame{nearestStart(frame.x, frame.width, horizontal),
                        nearestStart(frame.y, frame.width, vertical), frame.width}
      .pulledOntoCanvas();
}

MultiviewFrame furthest(const MultiviewFrame& from, const MultiviewFrame& toward,
                        const std::vector<MultiviewFrame>& among) {
  if (fits(toward, among)) return toward;
  double low = 0;
  double high = 1;
  const auto at = [&](double t) {
    return MultiviewFrame{from.x + (toward.x - from.x) * t, from.y + (toward.y - from.y) * t,
                          from.width};
  };
  for (int i = 0; i < searchHalvings; ++i) {
    const double m = (low + high) / 2;
    if (fits(at(m), among))
      low = m;
    else
      high = m;
  }
  return at(low);
}

std::optional<MultiviewFrame> resizing(const MultiviewFrame& frame, double toWidth,
                                       const std::vector<MultiviewFrame>& among) {
  double w = toWidth;
  if (!isStandardWidth(w)) w = onGrid(w);
  w = std::min(std::max(w, smallestWidth), std::min(1 - frame.y, 1 - frame.x));
  if (fits({frame.x, frame.y, w}, among)) return MultiviewFrame{frame.x, frame.y, w};
  if (!fits({frame.x, frame.y, smallestWidth}, among)) return std::nullopt;
  double low = smallestWidth;
  double high = w;
  for (int i = 0; i < searchHalvings; ++i) {
    const double m = (low + high) / 2;
    if (fits({frame.x, frame.y, m}, among))
      low = m;
    else
      high = m;
  }
  return MultiviewFrame{frame.x, frame.y, low};
}

std::optional<MultiviewFrame> placing(double width, const std::vector<MultiviewFrame>& among) {
  std::vector<double> candidates = {width};
  for (const double standard : standardWidths)
    if (standard < width - 1e-9) candidates.push_back(standard);
  candidates.push_back(smallestWidth);
  for (const double c : candidates)
    for (int j = 0; j <= 48; ++j)
      for (int k = 0; k <= 48; ++k) {
        const MultiviewFrame frame{k / 48.0, j / 48.0, c};
        if (fits(frame, among)) return frame;
      }
  return std::nullopt;
}

}  // namespace vorlantic::MultiviewLayoutEditing
