// Y'CbCr → BGRA, one output row at a time in three passes over a row's worth of scratch:
// the chroma rows summed down, spread across to full width (both × 8 of the sample, exact
// in 16 bits), then the matrix in 32-bit fixed point as swscale rounds it.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "sources/media/yuv_to_bgra.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstdint>

#include "sources/media/yuv_to_bgra.h"

#ifndef VORLANTIC_YUV_TO_BGRA_SCALAR
#define VORLANTIC_YUV_TO_BGRA_SCALAR
namespace vorlantic::yuv_to_bgra {

// The matrix as the kernels take it: luma pre-multiplied by 8 so that luma (× 1) and
// chroma (× 8) land on the same 2^16 scale.
struct Matrix {
  int y8, yOffset, crToR, cbToG, crToG, cbToB;
};

inline Matrix matrixOf(const YUVToBGRACoefficients& c) {
  return {8 * c.yCoefficient, c.yOffset, c.crToR, c.cbToG, c.crToG, c.cbToB};
}

inline std::uint8_t toLevel(int value) {
  return static_cast<std::uint8_t>(std::clamp(value >> 16, 0, 255));
}

// Chroma rows summed (× 2 of the sample), samples [from, count).
inline void sumRowsTail(const std::uint8_t* cbA, const std::uint8_t* cbB, const std::uint8_t* crA,
                        const std::uint8_t* crB, int step, int from, int count, std::uint16_t* cb,
                        std::uint16_t* cr) {
  for (int k = from; k < count; ++k) {
    cb[k] = static_cast<std::uint16_t>(cbA[k * step] + cbB[k * step]);
    cr[k] = static_cast<std::uint16_t>(crA[k * step] + crB[k * step]);
  }
}

// From sums padded by one sample each side to full width (× 8), samples [from, count).
inline void spreadTail(const std::uint16_t* padded, int from, int count, bool subsampled,
                       std::uint16_t* out) {
  for (int k = from; k < count; ++k) {
    const int centre = padded[k + 1];
    if (subsampled) {
      out[2 * k] = static_cast<std::uint16_t>(padded[k] + 3 * centre);
      out[2 * k + 1] = static_cast<std::uint16_t>(3 * centre + padded[k + 2]);
    } else {
      out[k] = static_cast<std::uint16_t>(4 * centre);
    }
  }
}

// A packed 4:2:2 row split into its luma and its chroma summed as two equal rows would be
// (× 2 of the sample), pixel pairs [from, count).
inline void unpackTail(const std::uint8_t* packed, int lumaAt, int cbAt, int crAt, int from,
                       int count, std::uint8_t* luma, std::uint16_t* cb, std::uint16_t* cr) {
  for (int k = from; k < count; ++k) {
    const std::uint8_t* pair = packed + 4 * k;
    luma[2 * k] = pair[lumaAt];
    luma[2 * k + 1] = pair[lumaAt + 2];
    cb[k] = static_cast<std::uint16_t>(2 * pair[cbAt]);
    cr[k] = static_cast<std::uint16_t>(2 * pair[crAt]);
  }
}

inline void matrixTail(const std::uint8_t* y, const std::uint16_t* cb, const std::uint16_t* cr,
                       int from, int width, const Matrix& m, std::uint8_t* out) {
  for (int x = from; x < width; ++x) {
    const int luma = (y[x] - m.yOffset) * m.y8 + 32768;
    const int u = cb[x] - 1024, v = cr[x] - 1024;
    std::uint8_t* p = out + 4 * x;
    p[0] = toLevel(luma + u * m.cbToB);
    p[1] = toLevel(luma + u * m.cbToG + v * m.crToG);
    p[2] = toLevel(luma + v * m.crToR);
    p[3] = 255;
  }
}

}  // namespace vorlantic::yuv_to_bgra
#endif

HWY_BEFORE_NAMESPACE();
namespace vorlantic {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void SumRows(const std::uint8_t* HWY_RESTRICT cbA, const std::uint8_t* HWY_RESTRICT cbB,
             const std::uint8_t* HWY_RESTRICT crA, const std::uint8_t* HWY_RESTRICT crB, int step,
             int count, std::uint16_t* HWY_RESTRICT cb, std::uint16_t* HWY_RESTRICT cr) {
  int k = 0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<std::uint16_t> d16;
  const hn::Rebind<std::uint8_t, decltype(d16)> d8;
  const int lanes = static_cast<int>(hn::Lanes(d16));
  if (step == 2) {
    for (; k + lanes <= count; k += lanes) {
      hn::Vec<decltype(d8)> ua, va, ub, vb;
      hn::LoadInterleaved2(d8, cbA + 2 * k, ua, va);
      hn::LoadInterleaved2(d8, cbB + 2 * k, ub, vb);
      hn::StoreU(hn::Add(hn::PromoteTo(d16, ua), hn::PromoteTo(d16, ub)), d16, cb + k);
      hn::StoreU(hn::Add(hn::PromoteTo(d16, va), hn::PromoteTo(d16, vb)), d16, cr + k);
    }
  } else {
    for (; k + lanes <= count; k += lanes) {
      hn::StoreU(hn::Add(hn::PromoteTo(d16, hn::LoadU(d8, cbA + k)),
                         hn::PromoteTo(d16, hn::LoadU(d8, cbB + k))),
                 d16, cb + k);
      hn::StoreU(hn::Add(hn::PromoteTo(d16, hn::LoadU(d8, crA + k)),
                         hn::PromoteTo(d16, hn::LoadU(d8, crB + k))),
                 d16, cr + k);
    }
  }
#endif
  yuv_to_bgra::sumRowsTail(cbA, cbB, crA, crB, step, k, count, cb, cr);
}

void Unpack422(const std::uint8_t* HWY_RESTRICT packed, bool lumaFirst, int count,
               std::uint8_t* HWY_RESTRICT luma, std::uint16_t* HWY_RESTRICT cb,
               std::uint16_t* HWY_RESTRICT cr) {
  int k = 0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<std::uint16_t> d16;
  const hn::Rebind<std::uint8_t, decltype(d16)> d8;
  const int lanes = static_cast<int>(hn::Lanes(d16));
  for (; k + lanes <= count; k += lanes) {
    hn::Vec<decltype(d8)> a, b, c, e;
    hn::LoadInterleaved4(d8, packed + 4 * k, a, b, c, e);
    // YUYV: a = Y0, b = Cb, c = Y1, e = Cr; UYVY: a = Cb, b = Y0, c = Cr, e = Y1.
    const auto y0 = lumaFirst ? a : b, y1 = lumaFirst ? c : e;
    const auto u = lumaFirst ? b : a, v = lumaFirst ? e : c;
    hn::StoreInterleaved2(y0, y1, d8, luma + 2 * k);
    hn::StoreU(hn::ShiftLeft<1>(hn::PromoteTo(d16, u)), d16, cb + k);
    hn::StoreU(hn::ShiftLeft<1>(hn::PromoteTo(d16, v)), d16, cr + k);
  }
#endif
  if (lumaFirst)
    yuv_to_bgra::unpackTail(packed, 0, 1, 3, k, count, luma, cb, cr);
  else
    yuv_to_bgra::unpackTail(packed, 1, 0, 2, k, count, luma, cb, cr);
}

void Spread(const std::uint16_t* HWY_RESTRICT padded, int count, bool subsampled,
            std::uint16_t* HWY_RESTRICT out) {
  int k = 0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<std::uint16_t> d16;
  const int lanes = static_cast<int>(hn::Lanes(d16));
  if (subsampled) {
    for (; k + lanes <= count; k += lanes) {
      const auto left = hn::LoadU(d16, padded + k);
      const auto centre = hn::LoadU(d16, padded + k + 1);
      const auto right = hn::LoadU(d16, padded + k + 2);
      const auto three = hn::Add(centre, hn::ShiftLeft<1>(centre));
      hn::StoreInterleaved2(hn::Add(left, three), hn::Add(three, right), d16, out + 2 * k);
    }
  } else {
    for (; k + lanes <= count; k += lanes)
      hn::StoreU(hn::ShiftLeft<2>(hn::LoadU(d16, padded + k + 1)), d16, out + k);
  }
#endif
  yuv_to_bgra::spreadTail(padded, k, count, subsampled, out);
}

void ApplyMatrix(const std::uint8_t* HWY_RESTRICT y, const std::uint16_t* HWY_RESTRICT cb,
                 const std::uint16_t* HWY_RESTRICT cr, int width, const yuv_to_bgra::Matrix& m,
                 std::uint8_t* HWY_RESTRICT out) {
  int x = 0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<std::int32_t> d32;
  const hn::Rebind<std::uint8_t, decltype(d32)> d8;
  const hn::Rebind<std::uint16_t, decltype(d32)> d16;
  const int lanes = static_cast<int>(hn::Lanes(d32));
  const auto kY = hn::Set(d32, m.y8), kYOffset = hn::Set(d32, m.yOffset);
  const auto kRound = hn::Set(d32, 32768), kCentre = hn::Set(d32, 1024);
  const auto kCrToR = hn::Set(d32, m.crToR), kCbToG = hn::Set(d32, m.cbToG);
  const auto kCrToG = hn::Set(d32, m.crToG), kCbToB = hn::Set(d32, m.cbToB);
  const auto opaque = hn::Set(d8, std::uint8_t{255});
  for (; x + lanes <= width; x += lanes) {
    const auto luma =
        hn::Add(hn::Mul(hn::Sub(hn::PromoteTo(d32, hn::LoadU(d8, y + x)), kYOffset), kY), kRound);
    const auto u = hn::Sub(hn::PromoteTo(d32, hn::LoadU(d16, cb + x)), kCentre);
    const auto v = hn::Sub(hn::PromoteTo(d32, hn::LoadU(d16, cr + x)), kCentre);
    const auto r = hn::ShiftRight<16>(hn::Add(hn::Mul(v, kCrToR), luma));
    const auto g =
        hn::ShiftRight<16>(hn::Add(hn::Add(hn::Mul(v, kCrToG), hn::Mul(u, kCbToG)), luma));
    const auto b = hn::ShiftRight<16>(hn::Add(hn::Mul(u, kCbToB), luma));
    hn::StoreInterleaved4(hn::DemoteTo(d8, b), hn::DemoteTo(d8, g), hn::DemoteTo(d8, r), opaque, d8,
                          out + 4 * x);
  }
#endif
  yuv_to_bgra::matrixTail(y, cb, cr, x, width, m, out);
}

}  // namespace HWY_NAMESPACE
}  // namespace vorlantic
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vorlantic {

HWY_EXPORT(SumRows);
HWY_EXPORT(Unpack422);
HWY_EXPORT(Spread);
HWY_EXPORT(ApplyMatrix);

YUVToBGRACoefficients YUVToBGRACoefficients::fromInverseTable(const int table[4], bool fullRange) {
  // As swscale's colour-space set-up: the table is for limited-range chroma, so full range
  // scales it by 224/255 and limited range stretches luma by 255/219 about 16.
  std::int64_t crv = table[0], cbu = table[1], cgu = -table[2], cgv = -table[3];
  std::int64_t cy = 1 << 16;
  if (fullRange) {
    crv = crv * 224 / 255;
    cbu = cbu * 224 / 255;
    cgu = cgu * 224 / 255;
    cgv = cgv * 224 / 255;
  } else {
    cy = cy * 255 / 219;
  }
  const auto scaled = [](std::int64_t value) {
    return static_cast<int>((value * (1 << 13) + (1 << 15)) >> 16);
  };
  return {scaled(cy), fullRange ? 0 : 16, scaled(crv), scaled(cgu), scaled(cgv), scaled(cbu)};
}

bool YUVToBGRAConverter::handles(YUVChromaLayout layout, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  switch (layout) {
    case YUVChromaLayout::full444:
      return true;
    case YUVChromaLayout::subsampled422:
      return width % 2 == 0;
    case YUVChromaLayout::subsampled420:
      // Below 8 rows swscale's chroma filter folds its edges differently.
      return width % 2 == 0 && height % 2 == 0 && height >= 8;
  }
  return false;
}

bool YUVToBGRAConverter::convert(const YUVPlanesView& source,
                                 const YUVToBGRACoefficients& coefficients, std::uint8_t* bgra,
                                 std::ptrdiff_t bgraBytesPerRow) {
  if (!handles(source.layout, source.width, source.height) || bgra == nullptr) return false;
  const bool packed = source.packing != YUVPacking::planar;
  if (packed && source.layout != YUVChromaLayout::subsampled422) return false;
  const bool subsampled = source.layout != YUVChromaLayout::full444;
  const int width = source.width;
  const int chromaWidth = subsampled ? width / 2 : width;
  // Two padded rows of sums, two full-width rows of chroma.
  const std::size_t padded = static_cast<std::size_t>(chromaWidth) + 2;
  const std::size_t needed = 2 * padded + 2 * static_cast<std::size_t>(width);
  if (scratch_.size() < needed) scratch_.resize(needed);
  std::uint16_t* sumCb = scratch_.data();
  std::uint16_t* sumCr = sumCb + padded;
  std::uint16_t* fullCb = sumCr + padded;
  std::uint16_t* fullCr = fullCb + width;
  if (packed && luma_.size() < static_cast<std::size_t>(width)) luma_.resize(width);
  const yuv_to_bgra::Matrix matrix = yuv_to_bgra::matrixOf(coefficients);

  for (int y = 0; y < source.height; ++y) {
    int above = y, below = y;
    if (source.layout == YUVChromaLayout::subsampled420) {
      below = y / 2;
      above = (y % 2 == 0 || y == source.height - 1) ? std::max(below - 1, 0) : below;
    }
    const std::uint8_t* lumaRow = source.y + y * source.yBytesPerRow;
    if (packed) {
      HWY_DYNAMIC_DISPATCH(Unpack422)
      (lumaRow, source.packing == YUVPacking::yuyv, chromaWidth, luma_.data(), sumCb + 1,
       sumCr + 1);
      lumaRow = luma_.data();
    } else {
      const std::ptrdiff_t aboveOffset = above * source.chromaBytesPerRow;
      const std::ptrdiff_t belowOffset = below * source.chromaBytesPerRow;
      HWY_DYNAMIC_DISPATCH(SumRows)
      (source.cb + aboveOffset, source.cb + belowOffset, source.cr + aboveOffset,
       source.cr + belowOffset, source.chromaStep, chromaWidth, sumCb + 1, sumCr + 1);
    }
    sumCb[0] = sumCb[1];
    sumCr[0] = sumCr[1];
    sumCb[chromaWidth + 1] = sumCb[chromaWidth];
    sumCr[chromaWidth + 1] = sumCr[chromaWidth];
    HWY_DYNAMIC_DISPATCH(Spread)(sumCb, chromaWidth, subsampled, fullCb);
    HWY_DYNAMIC_DISPATCH(Spread)(sumCr, chromaWidth, subsampled, fullCr);
    HWY_DYNAMIC_DISPATCH(ApplyMatrix)
    (lumaRow, fullCb, fullCr, width, matrix, bgra + y * bgraBytesPerRow);
  }
  return true;
}

}  // namespace vorlantic
#endif
