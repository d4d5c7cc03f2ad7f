#pragma once

// Our separable scaler for BGRA buffers: bilinear where it magnifies, the area average
// where it reduces, clamped to the source's edges. Output rows are made in even-sized
// bands, two rows at a time, so that a BGRA to 4:2:0 output can be added to its last
// pass. Also the 90° rotation and the fit, fill and stretch placements. Tables and rows
// are kept between calls: once a size has been seen, scaling allocates nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/show/video_settings.h"
#include "video/image/pixel_buffer.h"

namespace vorlantic {

class WorkerPool;

// Columns [x0, x1) and rows [y0, y1) of a buffer, rows counted from the top.
struct PixelRect {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;

  bool operator==(const PixelRect&) const = default;

  int width() const { return x1 > x0 ? x1 - x0 : 0; }
  int height() const { return y1 > y0 ? y1 - y0 : 0; }
  bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
};

// Output pixel j (counted from the output's first column or row) samples the source at
// the continuous coordinate scale × (j + 0.5) + offset (pixel centres at i + 0.5).
struct ScaleAxis {
  double scale = 1;
  double offset = 0;

  bool operator==(const ScaleAxis&) const = default;
};

class ImageScaler {
 public:
  explicit ImageScaler(WorkerPool* pool = nullptr);  // null: the shared pool

  // Resamples `area` of the source into a width × height block of the destination.
  // scale above 1 reduces (area average), up to 1 magnifies (bilinear).
  void resample(const std::uint8_t* source, std::size_t sourceBytesPerRow, PixelRect area,
                std::uint8_t* destination, std::size_t destinationBytesPerRow, int width,
                int height, ScaleAxis x, ScaleAxis y);

  // The whole source into the whole destination, by the mode: stretch fills it, fit
  // letterboxes on opaque black, fill crops the centre. False when the destination is
  // not writable.
  bool scale(const PixelBuffer& source, PixelBuffer& destination,
             VideoPresentationMode mode = VideoPresentationMode::stretch);

  // A quarter turn clockwise: the destination must be source height × source width.
  static bool rotateClockwise(const PixelBuffer& source, PixelBuffer& destination);

 private:
  struct Taps {
    std::vector<std::int32_t> first;
    std::vector<std::int32_t> count;
    std::vector<float> weights;
    std::size_t stride = 0;
    int lowest = 0;  // the source range the taps read
    int highest = 0;
  };
  static void makeTaps(Taps& taps, int outputs, ScaleAxis axis, int low, int high);

  WorkerPool* pool_;
  Taps columns_;
  Taps rows_;
};

}  // namespace vorlantic
