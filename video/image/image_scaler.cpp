#include "video/image/image_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/worker_pool.h"
#include "video/image/pixel_kernels.h"

namespace vorlantic {

namespace {

constexpr int bandRows = 16;  // even, so that row pairs stay within a band
constexpr std::size_t maxChunk = 31;

// One render thread's rows; they only grow.
struct ScalerScratch {
  std::vector<float> sourceRow;
  std::vector<float> ring;
  std::vector<int> ringTags;
  std::vector<float> outputRow;
  std::vector<const float*> rowPointers;
};

thread_local ScalerScratch scratch;

template <class T>
void grow(std::vector<T>& v, std::size_t size) {
  if (v.size() < size) v.resize(size);
}

}  // namespace

ImageScaler::ImageScaler(WorkerPool* pool) : pool_(pool ? pool : &WorkerPool::shared()) {}

void ImageScaler::makeTaps(Taps& taps, int outputs, ScaleAxis axis, int low, int high) {
  const double s = axis.scale;
  const bool reduces = s > 1.0;
  const std::size_t stride = reduces ? static_cast<std::size_t>(std::ceil(s)) + 2 : 2;
  grow(taps.first, static_cast<std::size_t>(outputs));
  grow(taps.count, static_cast<std::size_t>(outputs));
  grow(taps.weights, static_cast<std::size_t>(outputs) * stride);
  taps.stride = stride;
  int lowest = high, highest = low;
  for (int j = 0; j < outputs; ++j) {
    const double u = s * (j + 0.5) + axis.offset;
    float* w = taps.weights.data() + static_cast<std::size_t>(j) * stride;
    int first = 0, count = 0;
    if (reduces) {
      const double start = std::max(u - s / 2, static_cast<double>(low));
      const double end = std::min(u + s / 2, static_cast<double>(high));
      if (end <= start) {
        first = std::clamp(static_cast<int>(std::floor(u)), low, high - 1);
        count = 1;
        w[0] = 1;
      } else {
        first = static_cast<int>(std::floor(start));
        const int last = std::min(static_cast<int>(std::ceil(end)) - 1, high - 1);
        double total = 0;
        for (int i = first; i <= last && count < static_cast<int>(stride); ++i) {
          const double overlap = std::min(end, i + 1.0) - std::max(start, static_cast<double>(i));
          w[count++] = static_cast<float>(overlap);
          total += overlap;
        }
        // Trim slivers that float error leaves at either end.
        while (count > 1 && w[count - 1] < 1e-6 * total) --count;
        int lead = 0;
        while (lead < count - 1 && w[lead] < 1e-6 * total) ++lead;
        if (lead) {
          std::memmove(w, w + lead, sizeof(float) * static_cast<std::size_t>(count - lead));
          first += lead;
          count -= lead;
        }
        const float inverse = static_cast<float>(1.0 / total);
        for (int k = 0; k < count; ++k) w[k] *= inverse;
      }
    } else {
      const double x = u - 0.5;
      const double base = std::floor(x);
      const double f = x - base;
      const int i0 = std::clamp(static_cast<int>(base), low, high - 1);
      const int i1 = std::clamp(static_cast<int>(base) + 1, low, high - 1);
      if (i0 == i1 || f < 1e-9) {
        first = f < 1e-9 ? i0 : i1;
        count = 1;
        w[0] = 1;
      } else if (f > 1 - 1e-9) {
        first = i1;
        count = 1;
        w[0] = 1;
      } else {
        first = i0;
        count = 2;
        w[0] = static_cast<float>(1 - f);
        w[1] = static_cast<float>(f);
      }
    }
    taps.first[static_cast<std::size_t>(j)] = first;
    taps.count[static_cast<std::size_t>(j)] = count;
    lowest = std::min(lowest, first);
    highest = std::max(highest, first + count);
  }
  taps.lowest = lowest;
  taps.highest = highest;
}

void ImageScaler::resample(const std::uint8_t* source, std::size_t sourceBytesPerRow,
                           PixelRect area, std::uint8_t* destination,
                           std::size_t destinationBytesPerRow, int width, int height, ScaleAxis x,
                           ScaleAxis y) {
  if (width <= 0 || height <= 0 || area.isEmpty()) return;
  makeTaps(columns_, width, x, area.x0, area.x1);
  makeTaps(rows_, height, y, area.y0, area.y1);
  const Taps& cols = columns_;
  const Taps& rows = rows_;
  const int sourceLow = cols.lowest;
  const std::size_t sourcePixels = static_cast<std::size_t>(cols.highest - cols.lowest);
  const std::size_t rowFloats = static_cast<std::size_t>(width) * 4;
  const int ringSize = static_cast<int>(rows.stride) + 1;
  const std::size_t bands = static_cast<std::size_t>((height + bandRows - 1) / bandRows);
  // Column indices relative to the converted part of the source row.
  for (int j = 0; j < width; ++j) columns_.first[static_cast<std::size_t>(j)] -= sourceLow;

  const auto prepare = [&](ScalerScratch& s) {
    grow(s.sourceRow, sourcePixels * 4 + 4);
    grow(s.ring, rowFloats * static_cast<std::size_t>(ringSize));
    grow(s.outputRow, rowFloats);
    grow(s.rowPointers, rows.stride);
    if (s.ringTags.size() < static_cast<std::size_t>(ringSize))
      s.ringTags.resize(static_cast<std::size_t>(ringSize));
  };
  // The calling thread takes bands too: its rows are grown here, whichever bands it gets.
  prepare(scratch);
  pool_->parallelFor(bands, [&](std::size_t band) {
    ScalerScratch& s = scratch;
    prepare(s);
    std::fill(s.ringTags.begin(), s.ringTags.end(), -1);
    std::vector<const float*>& rowPointers = s.rowPointers;
    const int r0 = static_cast<int>(band) * bandRows;
    const int r1 = std::min(height, r0 + bandRows);
    for (int r = r0; r < r1; ++r) {
      const int first = rows.first[static_cast<std::size_t>(r)];
      const int count = rows.count[static_cast<std::size_t>(r)];
      for (int k = 0; k < count; ++k) {
        const int sourceRow = first + k;
        const int slot = sourceRow % ringSize;
        float* ringRow = s.ring.data() + static_cast<std::size_t>(slot) * rowFloats;
        if (s.ringTags[static_cast<std::size_t>(slot)] != sourceRow) {
          PixelKernels::load(source + static_cast<std::size_t>(sourceRow) * sourceBytesPerRow +
                                 static_cast<std::size_t>(sourceLow) * 4,
                             s.sourceRow.data(), sourcePixels);
          PixelKernels::resampleRow(s.sourceRow.data(), ringRow, cols.first.data(),
                                    cols.count.data(), cols.weights.data(), cols.stride,
                                    static_cast<std::size_t>(width));
          s.ringTags[static_cast<std::size_t>(slot)] = sourceRow;
        }
        rowPointers[k] = ringRow;
      }
      std::uint8_t* out = destination + static_cast<std::size_t>(r) * destinationBytesPerRow;
      if (count == 1) {
        PixelKernels::store(rowPointers[0], out, static_cast<std::size_t>(width));
        continue;
      }
      // Sums of many rows (reductions beyond 60:1) go in chunks, each added to the last.
      const float* weights = rows.weights.data() + static_cast<std::size_t>(r) * rows.stride;
      int done = 0;
      while (done < count) {
        const float* chunk[maxChunk + 1];
        float chunkWeights[maxChunk + 1];
        std::size_t n = 0;
        if (done > 0) {
          chunk[n] = s.outputRow.data();
          chunkWeights[n++] = 1;
        }
        for (; n <= maxChunk && done < count; ++done, ++n) {
          chunk[n] = rowPointers[done];
          chunkWeights[n] = weights[done];
        }
        PixelKernels::weightedSum(chunk, chunkWeights, n, s.outputRow.data(), rowFloats);
      }
      PixelKernels::store(s.outputRow.data(), out, static_cast<std::size_t>(width));
    }
  });
}

bool ImageScaler::scale(const PixelBuffer& source, PixelBuffer& destination,
                        VideoPresentationMode mode) {
  std::uint8_t* out = destination.mutableData();
  if (!out || !source) return false;
  const int sw = source.width(), sh = source.height();
  const int dw = destination.width(), dh = destination.height();
  const std::size_t stride = destination.bytesPerRow();
  const PixelRect whole{0, 0, sw, sh};
  if (mode == VideoPresentationMode::stretch) {
    resample(source.data(), source.bytesPerRow(), whole, out, stride, dw, dh, {double(sw) / dw, 0},
             {double(sh) / dh, 0});
    destination.setOpaque(source.isOpaque());
    return true;
  }
  const double sx = double(dw) / sw, sy = double(dh) / sh;
  const double s = mode == VideoPresentationMode::fit ? std::min(sx, sy) : std::max(sx, sy);
  // The placed picture's edges on the destination, centred.
  const double left = (dw - sw * s) / 2, top = (dh - sh * s) / 2;
  const int x0 = std::max(0, static_cast<int>(std::lround(left)));
  const int y0 = std::max(0, static_cast<int>(std::lround(top)));
  const int x1 = std::min(dw, static_cast<int>(std::lround(left + sw * s)));
  const int y1 = std::min(dh, static_cast<int>(std::lround(top + sh * s)));
  if (mode == VideoPresentationMode::fit) {
    // Opaque black bars around the picture.
    for (int r = 0; r < dh; ++r) {
      auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(r) * stride);
      if (r < y0 || r >= y1) {
        std::fill(row, row + dw, 0xFF000000u);
      } else {
        std::fill(row, row + x0, 0xFF000000u);
        std::fill(row + x1, row + dw, 0xFF000000u);
      }
    }
  }
  if (x1 > x0 && y1 > y0) {
    resample(source.data(), source.bytesPerRow(), whole,
             out + static_cast<std::size_t>(y0) * stride + static_cast<std::size_t>(x0) * 4, stride,
             x1 - x0, y1 - y0, {1 / s, (x0 - left) / s}, {1 / s, (y0 - top) / s});
  }
  destination.setOpaque(source.isOpaque());
  return true;
}

bool ImageScaler::rotateClockwise(const PixelBuffer& source, PixelBuffer& destination) {
  std::uint8_t* out = destination.mutableData();
  if (!out || !source || destination.width() != source.height() ||
      destination.height() != source.width())
    return false;
  const int sw = source.width(), sh = source.height();
  const std::size_t sourceStride = source.bytesPerRow(), stride = destination.bytesPerRow();
  constexpr int block = 16;
  // Destination (x, y) is source (y, sh − 1 − x): a blocked transpose keeps both sides
  // in cache.
  const std::size_t blockRows = static_cast<std::size_t>((sw + block - 1) / block);
  WorkerPool::shared().parallelFor(blockRows, [&](std::size_t index) {
    const int y0 = static_cast<int>(index) * block;
    const int y1 = std::min(sw, y0 + block);
    for (int x0 = 0; x0 < sh; x0 += block) {
      const int x1 = std::min(sh, x0 + block);
      for (int y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(y) * stride);
        for (int x = x0; x < x1; ++x) {
          const auto* from = reinterpret_cast<const std::uint32_t*>(
              source.data() + static_cast<std::size_t>(sh - 1 - x) * sourceStride);
          row[x] = from[y];
        }
      }
    }
  });
  destination.setOpaque(source.isOpaque());
  return true;
}

}  // namespace vorlantic
