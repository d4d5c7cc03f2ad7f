#pragma once

// 8-bit Y'CbCr planes into opaque BGRA, computing what libswscale's accurate bilinear
// conversion with full chroma interpolation computes (SWS_BILINEAR | SWS_ACCURATE_RND |
// SWS_FULL_CHR_H_INT), to the level, at a fraction of its cost:
// - chroma sited at the centre of its block; across, each pixel takes 3/4 of its own
//   sample and 1/4 of its nearer neighbour;
// - down (4:2:0), an odd row takes its own chroma row and an even row the mean of the
//   two around it; the first row takes chroma row 0 alone, the last the mean of the last
//   two;
// - swscale's fixed-point matrix: coefficients × 2^13 from its inverse table, rounded at
//   the end.
// Subsampled sizes swscale stretches rather than sites (odd widths, odd or very small
// heights) are left to it: see `YUVToBGRAConverter::handles`.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorlantic {

enum class YUVChromaLayout { subsampled420, subsampled422, full444 };

// Where the samples lie: in planes, or packed 4:2:2 in one plane as Y0 Cb Y1 Cr (YUYV) or
// Cb Y0 Cr Y1 (UYVY), as cameras send them.
enum class YUVPacking { planar, yuyv, uyvy };

struct YUVPlanesView {
  const std::uint8_t* y = nullptr;
  const std::uint8_t* cb = nullptr;
  const std::uint8_t* cr = nullptr;  // cb + 1 when the chroma is interleaved (NV12)
  std::ptrdiff_t yBytesPerRow = 0;
  std::ptrdiff_t chromaBytesPerRow = 0;
  int chromaStep = 1;  // bytes from one chroma sample to the next: 1 planar, 2 interleaved
  int width = 0;
  int height = 0;
  YUVChromaLayout layout = YUVChromaLayout::subsampled420;
  // Packed: `y` and `yBytesPerRow` are the one plane's, the chroma fields are unused and
  // the layout must be subsampled422.
  YUVPacking packing = YUVPacking::planar;
};

// swscale's integer form of a matrix and range.
struct YUVToBGRACoefficients {
  int yCoefficient = 0;  // × 2^13
  int yOffset = 0;
  int crToR = 0;  // × 2^13, for chroma centred on 128
  int cbToG = 0;
  int crToG = 0;
  int cbToB = 0;

  // From swscale's inverse table (its `sws_getCoefficients` entries: Cr→R, Cb→B, Cb→G,
  // Cr→G × 2^16, for limited-range chroma) and the source range.
  static YUVToBGRACoefficients fromInverseTable(const int table[4], bool fullRange);
  bool operator==(const YUVToBGRACoefficients&) const = default;
};

class YUVToBGRAConverter {
 public:
  static bool handles(YUVChromaLayout layout, int width, int height);

  // Into `bgra` (alpha 255). False when `handles` says no. Allocates only when the width
  // grows past what it has seen.
  bool convert(const YUVPlanesView& source, const YUVToBGRACoefficients& coefficients,
               std::uint8_t* bgra, std::ptrdiff_t bgraBytesPerRow);

 private:
  std::vector<std::uint16_t> scratch_;
  std::vector<std::uint8_t> luma_;  // a packed row's luma
};

}  // namespace vorlantic
