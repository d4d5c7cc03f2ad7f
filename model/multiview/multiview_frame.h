#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "model/coding/coding.h"

namespace vorlantic {

// A window's place on the multiview canvas, in fractions of the canvas. The height,
// as a fraction of the canvas height, is the same number as the width, so every window
// has the canvas's aspect ratio. Decoding keeps values off the canvas as they are.
struct MultiviewFrame {
  double x = 0;  // left edge, from the left
  double y = 0;  // top edge, from the top
  double width = 0;

  bool operator==(const MultiviewFrame&) const = default;

  // Finite, at least a twelfth of the canvas wide and inside it, within a millionth.
  bool isOnCanvas() const;
  // The nearest frame that is on the canvas.
  MultiviewFrame pulledOntoCanvas() const;
  // Both spans overlap by more than a millionth; frames that only touch do not.
  bool overlaps(const MultiviewFrame& other) const;

  // Reading order: rows top to bottom (y within a millionth is one row), then left to
  // right within a row.
  static bool readsBefore(const MultiviewFrame& a, const MultiviewFrame& b);
};

VORLANTIC_CODABLE(MultiviewFrame);

// Stable sort of `items` in reading order of `frameOf(item)`. Written out because the
// reading order is not a strict weak ordering (rows are joined within a tolerance),
// which the standard sorts require.
template <class T, class FrameOf>
void sortInReadingOrder(std::vector<T>& items, FrameOf frameOf) {
  const std::size_t count = items.size();
  if (count < 2) return;
  std::vector<T> buffer(items.size());
  for (std::size_t width = 1; width < count; width *= 2) {
    for (std::size_t left = 0; left < count; left += 2 * width) {
      const std::size_t middle = std::min(left + width, count);
      const std::size_t right = std::min(left + 2 * width, count);
      std::size_t i = left, j = middle, k = left;
      while (i < middle && j < right) {
        // The right element goes first only when it strictly reads before the left one.
        if (MultiviewFrame::readsBefore(frameOf(items[j]), frameOf(items[i])))
          buffer[k++] = std::move(items[j++]);
        else
          buffer[k++] = std::move(items[i++]);
      }
      while (i < middle) buffer[k++] = std::move(items[i++]);
      while (j < right) buffer[k++] = std::move(items[j++]);
    }
    items.swap(buffer);
  }
}

}  // namespace vorlantic

template <>
struct std::hash<vorlantic::MultiviewFrame> {
  std::size_t operator()(const vorlantic::MultiviewFrame& frame) const noexcept;
};
