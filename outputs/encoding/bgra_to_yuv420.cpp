// BGRA → Y'CbCr 4:2:0 for the program encoders, one pass per pair of rows.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "outputs/encoding/bgra_to_yuv420.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstdint>

#include "outputs/encoding/bgra_picture.h"

// Fixed-point BT.709, limited range. Luma: weights × 256 (they sum to 220 so that 255
// lands on 235). Chroma: weights × 2^14 applied to the sum of a 2×2 block (× 4), so one
// shift by 16 scales back; each row of weights sums to zero so grey stays at 128.
#ifndef VORLANTIC_BGRA_TO_YUV420_CONSTANTS
#define VORLANTIC_BGRA_TO_YUV420_CONSTANTS
namespace vorlantic::yuv420 {
constexpr int yR = 47, yG = 157, yB = 16;
constexpr int cbR = -1649, cbG = -5547, cbB = 7196;
constexpr int crR = 7196, crG = -6537, crB = -659;

inline std::uint8_t luma(int r, int g, int b) {
  return static_cast<std::uint8_t>(((yR * r + yG * g + yB * b + 128) >> 8) + 16);
}
inline std::uint8_t chroma(int wr, int wg, int wb, int sumR, int sumG, int sumB) {
  const int value = ((wr * sumR + wg * sumG + wb * sumB + 32768) >> 16) + 128;
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// Columns [from, width) of one output row pair, one pixel at a time.
inline void convertTail(const std::uint8_t* row0, const std::uint8_t* row1, int from, int width,
                        std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* cb, std::uint8_t* cr) {
  for (int x = from; x < width; ++x) {
    const std::uint8_t* p = row0 + 4 * x;
    y0[x] = luma(p[2], p[1], p[0]);
    if (y1 != nullptr) {
      const std::uint8_t* q = row1 + 4 * x;
      y1[x] = luma(q[2], q[1], q[0]);
    }
  }
  for (int x = from; x < width; x += 2) {
    const int x1 = std::min(x + 1, width - 1);
    const std::uint8_t* a = row0 + 4 * x;
    const std::uint8_t* b = row0 + 4 * x1;
    const std::uint8_t* c = row1 + 4 * x;
    const std::uint8_t* d = row1 + 4 * x1;
    const int r = a[2] + b[2] + c[2] + d[2];
    const int g = a[1] + b[1] + c[1] + d[1];
    const int bl = a[0] + b[0] + c[0] + d[0];
    cb[x / 2] = chroma(cbR, cbG, cbB, r, g, bl);
    cr[x / 2] = chroma(crR, crG, crB, r, g, bl);
  }
}
}  // namespace vorlantic::yuv420
#endif

HWY_BEFORE_NAMESPACE();
namespace vorlantic {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void ConvertRowPair(const std::uint8_t* HWY_RESTRICT row0, const std::uint8_t* HWY_RESTRICT row1,
                    int width, std::uint8_t* HWY_RESTRICT y0, std::uint8_t* HWY_RESTRICT y1,
                    std::uint8_t* HWY_RESTRICT cb, std::uint8_t* HWY_RESTRICT cr) {
  using namespace yuv420;
#if HWY_TARGET == HWY_SCALAR
  convertTail(row0, row1, 0, width, y0, y1, cb, cr);
#else
  const hn::ScalableTag<std::uint16_t> d16;
  const hn::Rebind<std::uint8_t, decltype(d16)> d8;
  const hn::RebindToSigned<decltype(d16)> di16;
  const hn::Repartition<std::uint32_t, decltype(d16)> du32;
  const hn::RebindToSigned<decltype(du32)> di32;
  const hn::Rebind<std::uint8_t, decltype(di32)> d8half;
  const int lanes = static_cast<int>(hn::Lanes(d16));

  const auto kYR = hn::Set(d16, yR), kYG = hn::Set(d16, yG), kYB = hn::Set(d16, yB);
  const auto kRound = hn::Set(d16, 128), kOffset = hn::Set(d16, 16);
  const auto kCbR = hn::Set(di32, cbR), kCbG = hn::Set(di32, cbG), kCbB = hn::Set(di32, cbB);
  const auto kCrR = hn::Set(di32, crR), kCrG = hn::Set(di32, crG), kCrB = hn::Set(di32, crB);
  const auto kCRound = hn::Set(di32, 32768), kCOffset = hn::Set(di32, 128);
  const auto kLow = hn::Set(du32, 0xFFFFu);

  const auto lumaOf = [&](auto r, auto g, auto b) {
    const auto sum =
        hn::Add(hn::Add(hn::Mul(r, kYR), hn::Mul(g, kYG)), hn::Add(hn::Mul(b, kYB), kRound));
    return hn::DemoteTo(d8, hn::BitCast(di16, hn::Add(hn::ShiftRight<8>(sum), kOffset)));
  };
  // Adjacent pairs of 16-bit lanes summed into one 32-bit lane each.
  const auto pairSum = [&](auto v) {
    const auto wide = hn::BitCast(du32, v);
    return hn::BitCast(di32, hn::Add(hn::And(wide, kLow), hn::ShiftRight<16>(wide)));
  };
  const auto chromaOf = [&](auto wr, auto wg, auto wb, auto r, auto g, auto b) {
    const auto sum =
        hn::Add(hn::Add(hn::Mul(r, wr), hn::Mul(g, wg)), hn::Add(hn::Mul(b, wb), kCRound));
    return hn::DemoteTo(d8half, hn::Add(hn::ShiftRight<16>(sum), kCOffset));
  };

  int x = 0;
  for (; x + lanes <= width; x += lanes) {
    hn::Vec<decltype(d8)> b0, g0, r0, a0, b1, g1, r1, a1;
    hn::LoadInterleaved4(d8, row0 + 4 * x, b0, g0, r0, a0);
    hn::LoadInterleaved4(d8, row1 + 4 * x, b1, g1, r1, a1);
    const auto R0 = hn::PromoteTo(d16, r0), G0 = hn::PromoteTo(d16, g0),
               B0 = hn::PromoteTo(d16, b0);
    const auto R1 = hn::PromoteTo(d16, r1), G1 = hn::PromoteTo(d16, g1),
               B1 = hn::PromoteTo(d16, b1);
    hn::StoreU(lumaOf(R0, G0, B0), d8, y0 + x);
    if (y1 != nullptr) hn::StoreU(lumaOf(R1, G1, B1), d8, y1 + x);
    const auto sr = pairSum(hn::Add(R0, R1));
    const auto sg = pairSum(hn::Add(G0, G1));
    const auto sb = pairSum(hn::Add(B0, B1));
    hn::StoreU(chromaOf(kCbR, kCbG, kCbB, sr, sg, sb), d8half, cb + x / 2);
    hn::StoreU(chromaOf(kCrR, kCrG, kCrB, sr, sg, sb), d8half, cr + x / 2);
  }
  convertTail(row0, row1, x, width, y0, y1, cb, cr);
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace vorlantic
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vorlantic {

HWY_EXPORT(ConvertRowPair);

void convertBGRAToYUV420(const BGRAPictureView& source,
                         const YUV420PlanesView& destination) noexcept {
  for (int y = 0; y < source.height; y += 2) {
    const std::uint8_t* row0 = source.data + static_cast<std::ptrdiff_t>(y) * source.bytesPerRow;
    const bool hasSecond = y + 1 < source.height;
    const std::uint8_t* row1 = hasSecond ? row0 + source.bytesPerRow : row0;
    std::uint8_t* y0 = destination.y + static_cast<std::ptrdiff_t>(y) * destination.yBytesPerRow;
    std::uint8_t* y1 = hasSecond ? y0 + destination.yBytesPerRow : nullptr;
    const std::ptrdiff_t chromaRow = y / 2;
    HWY_DYNAMIC_DISPATCH(ConvertRowPair)
    (row0, row1, source.width, y0, y1, destination.cb + chromaRow * destination.cbBytesPerRow,
     destination.cr + chromaRow * destination.crBytesPerRow);
  }
}

void convertBGRAToYUV422P10(const BGRAPictureView& source,
                            const YUV422P10PlanesView& destination) noexcept {
  // The intermediate codec records rather than streams, so a plain loop serves.
  constexpr double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
  for (int y = 0; y < source.height; ++y) {
    const std::uint8_t* row = source.data + static_cast<std::ptrdiff_t>(y) * source.bytesPerRow;
    auto* outY = reinterpret_cast<std::uint16_t*>(reinterpret_cast<std::uint8_t*>(destination.y) +
                                                  y * destination.yBytesPerRow);
    auto* outCb = reinterpret_cast<std::uint16_t*>(reinterpret_cast<std::uint8_t*>(destination.cb) +
                                                   y * destination.cbBytesPerRow);
    auto* outCr = reinterpret_cast<std::uint16_t*>(reinterpret_cast<std::uint8_t*>(destination.cr) +
                                                   y * destination.crBytesPerRow);
    for (int x = 0; x < source.width; ++x) {
      const std::uint8_t* p = row + 4 * x;
      const double luma = (kr * p[2] + kg * p[1] + kb * p[0]) / 255.0;
      outY[x] = static_cast<std::uint16_t>(64.0 + 876.0 * luma + 0.5);
    }
    for (int x = 0; x < source.width; x += 2) {
      const std::uint8_t* a = row + 4 * x;
      const std::uint8_t* b = row + 4 * std::min(x + 1, source.width - 1);
      const double r = (a[2] + b[2]) / 510.0, g = (a[1] + b[1]) / 510.0, bl = (a[0] + b[0]) / 510.0;
      const double luma = kr * r + kg * g + kb * bl;
      const double cbValue = (bl - luma) / (2.0 * (1.0 - kb));
      const double crValue = (r - luma) / (2.0 * (1.0 - kr));
      outCb[x / 2] =
          static_cast<std::uint16_t>(std::clamp(512.0 + 896.0 * cbValue + 0.5, 0.0, 1023.0));
      outCr[x / 2] =
          static_cast<std::uint16_t>(std::clamp(512.0 + 896.0 * crValue + 0.5, 0.0, 1023.0));
    }
  }
}

}  // namespace vorlantic
#endif
