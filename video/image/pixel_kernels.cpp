// Compiled once per instruction set by Highway's foreach_target; the entry points at
// the bottom pick the best the processor has.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "video/image/pixel_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "video/image/pixel_kernels.h"

#include <algorithm>
#include <cmath>

HWY_BEFORE_NAMESPACE();
namespace vorlantic::PixelKernels::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using DI = hn::Rebind<std::int32_t, DF>;
using DB = hn::Rebind<std::uint8_t, DF>;

// The one-lane fallback target has no pixel-wide vectors: its loops are all scalar.
constexpr bool vectorised = HWY_TARGET != HWY_SCALAR;

inline float clampByte(float value) {
  return value < 0.0f ? 0.0f : (value > 255.0f ? 255.0f : value);
}

void LoadImpl(const std::uint8_t* source, float* destination, std::size_t pixels) {
  const DF df;
  const DI di;
  const DB db;
  const std::size_t n = pixels * 4;
  const std::size_t lanes = hn::Lanes(df);
  std::size_t i = 0;
  if (vectorised)
    for (; i + lanes <= n; i += lanes)
      hn::StoreU(hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(db, source + i))), df,
                 destination + i);
  for (; i < n; ++i) destination[i] = static_cast<float>(source[i]);
}

void StoreImpl(const float* source, std::uint8_t* destination, std::size_t pixels) {
  const DF df;
  const DB db;
  const std::size_t n = pixels * 4;
  const std::size_t lanes = hn::Lanes(df);
  const auto zero = hn::Zero(df);
  const auto top = hn::Set(df, 255.0f);
  std::size_t i = 0;
  if (vectorised)
    for (; i + lanes <= n; i += lanes) {
      const auto v = hn::Min(hn::Max(hn::LoadU(df, source + i), zero), top);
      hn::StoreU(hn::DemoteTo(db, hn::NearestInt(v)), db, destination + i);
    }
  for (; i < n; ++i) {
    const float v = clampByte(source[i]);
    destination[i] = static_cast<std::uint8_t>(static_cast<int>(v + 0.5f));
  }
}

void FillImpl(float* destination, const float* colour, std::size_t pixels) {
  const DF df;
  const std::size_t n = pixels * 4;
  const std::size_t lanes = hn::Lanes(df);
  HWY_ALIGN float pattern[64];
  for (std::size_t k = 0; k < lanes; ++k) pattern[k] = colour[k % 4];
  const auto v = hn::Load(df, pattern);
  std::size_t i = 0;
  if (vectorised)
    for (; i + lanes <= n; i += lanes) hn::StoreU(v, df, destination + i);
  for (; i < n; ++i) destination[i] = colour[i % 4];
}

// The pixel's alpha in all four of its lanes, × 1/255.
template <class V>
HWY_INLINE V alphaOf(V v) {
#if HWY_TARGET == HWY_SCALAR
  return v;  // never reached: the one-lane target takes the scalar loops
#else
  return hn::Broadcast<3>(v);
#endif
}

void OverImpl(float* accumulator, const float* top, std::size_t pixels) {
  const DF df;
  const std::size_t n = pixels * 4;
  const std::size_t lanes = hn::Lanes(df);
  const auto full = hn::Set(df, 255.0f);
  const auto inverse = hn::Set(df, 1.0f / 255.0f);
  std::size_t i = 0;
  if (vectorised)
    for (; i + lanes <= n; i += lanes) {
      const auto t = hn::LoadU(df, top + i);
      const auto a = hn::LoadU(df, accumulator + i);
      const auto keep = hn::Mul(hn::Sub(full, alphaOf(t)), inverse);
      hn::StoreU(hn::MulAdd(a, keep, t), df, accumulator + i);
    }
  for (; i < n; i += 4) {
    const float keep = (255.0f - top[i + 3]) * (1.0f / 255.0f);
    for (int c = 0; c < 4; ++c) accumulator[i + c] = top[i + c] + accumulator[i + c] * keep;
  }
}

void LerpImpl(float* from, const float* to, float progress, std::size_t pixels) {
  const DF df;
  const std::size_t n = pixels * 4;
  const std::size_t lanes = hn::Lanes(df);
  const auto p = hn::Set(df, progress);
  std::size_t i = 0;
  if (vectorised)
    for (; i + lanes <= n; i += lanes) {
      const auto a = hn::LoadU(df, from + i);
      hn::StoreU(hn::MulAdd(hn::Sub(hn::LoadU(df, to + i), a), p, a), df, from + i);
    }
  for (; i < n; ++i) from[i] = from[i] + (to[i] - from[i]) * progress;
}

void ScaleImpl(float* values, float factor, std::size_t pixels) {
  const DF df;
  const std::size_t n = pixels * 4;
  const std::size_t lanes = hn::Lanes(df);
  const auto f = hn::Set(df, factor);
  std::size_t i = 0;
  if (vectorised)
    for (; i + lanes <= n; i += lanes)
      hn::StoreU(hn::Mul(hn::LoadU(df, values + i), f), df, values + i);
  for (; i < n; ++i) values[i] *= factor;
}

void MaximumImpl(float* accumulator, const float* other, std::size_t pixels) {
  const DF df;
  const std::size_t n = pixels * 4;
  const std::size_t lanes = hn::Lanes(df);
  std::size_t i = 0;
  if (vectorised)
    for (; i + lanes <= n; i += lanes)
      hn::StoreU(hn::Max(hn::LoadU(df, accumulator + i), hn::LoadU(df, other + i)), df,
                 accumulator + i);
  for (; i < n; ++i) accumulator[i] = accumulator[i] > other[i] ? accumulator[i] : other[i];
}

void BlendWithMaskImpl(float* background, const float* input, const float* mask,
                       std::size_t pixels) {
  const DF df;
  const std::size_t n = pixels * 4;
  const std::size_t lanes = hn::Lanes(df);
  const auto inverse = hn::Set(df, 1.0f / 255.0f);
  std::size_t i = 0;
  if (vectorised)
    for (; i + lanes <= n; i += lanes) {
      const auto m = hn::Mul(alphaOf(hn::LoadU(df, mask + i)), inverse);
      const auto b = hn::LoadU(df, background + i);
      hn::StoreU(hn::MulAdd(hn::Sub(hn::LoadU(df, input + i), b), m, b), df, background + i);
    }
  for (; i < n; i += 4) {
    const float m = mask[i + 3] * (1.0f / 255.0f);
    for (int c = 0; c < 4; ++c)
      background[i + c] = background[i + c] + (input[i + c] - background[i + c]) * m;
  }
}

void SourceOutImpl(float* input, const float* background, std::size_t pixels) {
  const DF df;
  const std::size_t n = pixels * 4;
  const std::size_t lanes = hn::Lanes(df);
  const auto full = hn::Set(df, 255.0f);
  const auto inverse = hn::Set(df, 1.0f / 255.0f);
  std::size_t i = 0;
  if (vectorised)
    for (; i + lanes <= n; i += lanes) {
      const auto keep = hn::Mul(hn::Sub(full, alphaOf(hn::LoadU(df, background + i))), inverse);
      hn::StoreU(hn::Mul(hn::LoadU(df, input + i), keep), df, input + i);
    }
  for (; i < n; i += 4) {
    const float keep = (255.0f - background[i + 3]) * (1.0f / 255.0f);
    for (int c = 0; c < 4; ++c) input[i + c] *= keep;
  }
}

void AlphaVectorImpl(float* values, const float* vector, std::size_t pixels) {
  // Rare (the compositor uses the alpha-only form, which the renderer turns into a scale).
  for (std::size_t p = 0; p < pixels; ++p) {
    float* px = values + p * 4;
    const float a = px[3];
    if (a <= 0.0f) {
      // A transparent pixel has no colour to weigh; its alpha follows the alpha weight.
      px[0] = px[1] = px[2] = px[3] = 0.0f;
      continue;
    }
    const float unpremultiply = 255.0f / a;
    // B, G, R order in memory; the vector is (R, G, B, A).
    const float b = px[0] * unpremultiply, g = px[1] * unpremultiply, r = px[2] * unpremultiply;
    float alpha = (vector[0] * r + vector[1] * g + vector[2] * b) + vector[3] * a;
    alpha = clampByte(alpha);
    const float premultiply = alpha * (1.0f / 255.0f);
    px[0] = b * premultiply;
    px[1] = g * premultiply;
    px[2] = r * premultiply;
    px[3] = alpha;
  }
}

void ResampleRowImpl(const float* source, float* destination, const std::int32_t* first,
                     const std::int32_t* count, const float* weights, std::size_t stride,
                     std::size_t pixels) {
#if HWY_TARGET == HWY_SCALAR
  for (std::size_t i = 0; i < pixels; ++i) {
    const float* w = weights + i * stride;
    const float* s = source + static_cast<std::size_t>(first[i]) * 4;
    float sum[4] = {};
    for (std::int32_t k = 0; k < count[i]; ++k)
      for (int c = 0; c < 4; ++c) sum[c] += s[4 * k + c] * w[k];
    for (int c = 0; c < 4; ++c) destination[i * 4 + c] = sum[c];
  }
#else
  const hn::FixedTag<float, 4> d4;
  for (std::size_t i = 0; i < pixels; ++i) {
    const float* w = weights + i * stride;
    const float* s = source + static_cast<std::size_t>(first[i]) * 4;
    auto sum = hn::Mul(hn::LoadU(d4, s), hn::Set(d4, w[0]));
    for (std::int32_t k = 1; k < count[i]; ++k)
      sum = hn::MulAdd(hn::LoadU(d4, s + 4 * k), hn::Set(d4, w[k]), sum);
    hn::StoreU(sum, d4, destination + i * 4);
  }
#endif
}

void WeightedSumImpl(const float* const* rows, const float* weights, std::size_t rowCount,
                     float* destination, std::size_t floats) {
  const DF df;
  const std::size_t lanes = hn::Lanes(df);
  std::size_t i = 0;
  if (vectorised)
    for (; i + lanes <= floats; i += lanes) {
      auto sum = hn::Mul(hn::LoadU(df, rows[0] + i), hn::Set(df, weights[0]));
      for (std::size_t k = 1; k < rowCount; ++k)
        sum = hn::MulAdd(hn::LoadU(df, rows[k] + i), hn::Set(df, weights[k]), sum);
      hn::StoreU(sum, df, destination + i);
    }
  for (; i < floats; ++i) {
    float sum = rows[0][i] * weights[0];
    for (std::size_t k = 1; k < rowCount; ++k) sum += rows[k][i] * weights[k];
    destination[i] = sum;
  }
}

// The 8-bit mixes work on 16-bit lanes: a vector of pixels a row step, no float
// conversion. Each pixel's alpha is spread over its four lanes by a byte shuffle.
using D16 = hn::ScalableTag<std::uint16_t>;
using DS16 = hn::RebindToSigned<D16>;
using D8 = hn::Rebind<std::uint8_t, D16>;

template <class D>
HWY_INLINE hn::Vec<D> alphaShuffle(D d8full) {
  HWY_ALIGN static constexpr std::uint8_t block[16] = {6,  7,  6,  7,  6,  7,  6,  7,
                                                       14, 15, 14, 15, 14, 15, 14, 15};
  HWY_ALIGN std::uint8_t pattern[HWY_MAX_BYTES];
  for (std::size_t k = 0; k < hn::Lanes(d8full); ++k) pattern[k] = block[k % 16];
  return hn::Load(d8full, pattern);
}

// x / 255 rounded to nearest, exact for x up to 255 × 255.
template <class V>
HWY_INLINE V divide255(V x) {
  const V t = hn::Add(x, hn::Set(hn::DFromV<V>(), 128));
  return hn::ShiftRight<8>(hn::Add(t, hn::ShiftRight<8>(t)));
}

inline std::uint8_t crossfadeByte(int a, int b, int weight) {
  // The vector's fixed-point steps, lane by lane.
  const int d = (b - a) * 128;
  const int r = (d * weight + (1 << 14)) >> 15;
  return static_cast<std::uint8_t>((a * 128 + r + 64) >> 7);
}

void CrossfadeBytesImpl(const std::uint8_t* from, const std::uint8_t* to, std::uint8_t* destination,
                        float progress, std::size_t pixels) {
  const std::size_t n = pixels * 4;
  if (!(progress > 0.0f)) {
    if (destination != from) std::copy(from, from + n, destination);
    return;
  }
  if (progress >= 1.0f) {
    if (destination != to) std::copy(to, to + n, destination);
    return;
  }
  // progress in 1.15 fixed point: a + (b − a) × progress with one rounding of the
  // product (a 128th) and one of the sum; a whole step only at exact halves.
  const int weight = std::min(32767, static_cast<int>(std::lround(progress * 32768.0f)));
  std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
  const D16 d16;
  const DS16 ds;
  const D8 d8;
  const std::size_t lanes = hn::Lanes(d16);
  const auto w = hn::Set(ds, static_cast<std::int16_t>(weight));
  const auto half = hn::Set(ds, 64);
  for (; i + lanes <= n; i += lanes) {
    const auto a = hn::BitCast(ds, hn::PromoteTo(d16, hn::LoadU(d8, from + i)));
    const auto b = hn::BitCast(ds, hn::PromoteTo(d16, hn::LoadU(d8, to + i)));
    const auto r = hn::MulFixedPoint15(hn::ShiftLeft<7>(hn::Sub(b, a)), w);
    const auto sum = hn::ShiftRight<7>(hn::Add(hn::Add(hn::ShiftLeft<7>(a), r), half));
    hn::StoreU(hn::DemoteTo(d8, sum), d8, destination + i);
  }
#endif
  for (; i < n; ++i) destination[i] = crossfadeByte(from[i], to[i], weight);
}

void OverBytesImpl(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* destination,
                   std::size_t pixels) {
  // top + bottom × (255 − top alpha) / 255, rounded: as the float path gives it, since
  // that quotient is never a half.
  const std::size_t n = pixels * 4;
  std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
  const D16 d16;
  const DS16 ds;
  const D8 d8;
  const hn::Repartition<std::uint8_t, D16> bytes;
  const std::size_t lanes = hn::Lanes(d16);
  const auto alpha = alphaShuffle(bytes);
  const auto full = hn::Set(d16, 255);
  for (; i + lanes <= n; i += lanes) {
    const auto t = hn::PromoteTo(d16, hn::LoadU(d8, top + i));
    const auto b = hn::PromoteTo(d16, hn::LoadU(d8, bottom + i));
    const auto ta = hn::BitCast(d16, hn::TableLookupBytes(hn::BitCast(bytes, t), alpha));
    const auto q = divide255(hn::Mul(b, hn::Sub(full, ta)));
    hn::StoreU(hn::DemoteTo(d8, hn::BitCast(ds, hn::SaturatedAdd(t, q))), d8, destination + i);
  }
#endif
  for (; i < n; i += 4) {
    const unsigned keep = 255u - top[i + 3];
    for (int c = 0; c < 4; ++c) {
      const unsigned x = bottom[i + c] * keep + 128u;
      const unsigned v = top[i + c] + ((x + (x >> 8)) >> 8);
      destination[i + c] = static_cast<std::uint8_t>(v > 255u ? 255u : v);
    }
  }
}

inline std::uint16_t mulHigh(unsigned a, unsigned b) {
  return static_cast<std::uint16_t>((a * b) >> 16);
}

void OverScaledBytesImpl(const std::uint8_t* top, float factor, const std::uint8_t* bottom,
                         std::uint8_t* destination, std::size_t pixels) {
  // top × factor + bottom × (1 − top alpha × factor / 255) in 8.8 fixed point; the
  // truncations stay below a fiftieth of a step.
  const std::size_t n = pixels * 4;
  const auto f = static_cast<unsigned>(
      std::clamp(std::lround(static_cast<double>(factor) * 65536.0), 0L, 65535L));
  std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
  const D16 d16;
  const DS16 ds;
  const D8 d8;
  const hn::Repartition<std::uint8_t, D16> bytes;
  const std::size_t lanes = hn::Lanes(d16);
  const auto alpha = alphaShuffle(bytes);
  const auto fv = hn::Set(d16, static_cast<std::uint16_t>(f));
  const auto full = hn::Set(d16, 65280);
  const auto k257 = hn::Set(d16, 257);
  const auto half = hn::Set(d16, 128);
  for (; i + lanes <= n; i += lanes) {
    const auto t = hn::MulHigh(hn::ShiftLeft<8>(hn::PromoteTo(d16, hn::LoadU(d8, top + i))), fv);
    const auto b = hn::ShiftLeft<8>(hn::PromoteTo(d16, hn::LoadU(d8, bottom + i)));
    const auto ta = hn::BitCast(d16, hn::TableLookupBytes(hn::BitCast(bytes, t), alpha));
    const auto x = hn::MulHigh(b, hn::Sub(full, ta));  // bottom × (255 − alpha)
    const auto y = hn::Add(x, hn::MulHigh(x, k257));   // … / 255, in 8.8
    const auto sum = hn::ShiftRight<8>(hn::SaturatedAdd(hn::SaturatedAdd(t, y), half));
    hn::StoreU(hn::DemoteTo(d8, hn::BitCast(ds, sum)), d8, destination + i);
  }
#endif
  for (; i < n; i += 4) {
    std::uint16_t t[4];
    for (int c = 0; c < 4; ++c) t[c] = mulHigh(top[i + c] * 256u, f);
    const unsigned keep = 65280u - t[3];
    for (int c = 0; c < 4; ++c) {
      const unsigned x = mulHigh(bottom[i + c] * 256u, keep);
      const unsigned y = x + mulHigh(x, 257u);
      const unsigned v = std::min(65535u, std::min(65535u, t[c] + y) + 128u) >> 8;
      destination[i + c] = static_cast<std::uint8_t>(v > 255u ? 255u : v);
    }
  }
}

}  // namespace vorlantic::PixelKernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vorlantic::PixelKernels {

HWY_EXPORT(LoadImpl);
HWY_EXPORT(StoreImpl);
HWY_EXPORT(FillImpl);
HWY_EXPORT(OverImpl);
HWY_EXPORT(LerpImpl);
HWY_EXPORT(ScaleImpl);
HWY_EXPORT(MaximumImpl);
HWY_EXPORT(BlendWithMaskImpl);
HWY_EXPORT(SourceOutImpl);
HWY_EXPORT(AlphaVectorImpl);
HWY_EXPORT(ResampleRowImpl);
HWY_EXPORT(WeightedSumImpl);
HWY_EXPORT(CrossfadeBytesImpl);
HWY_EXPORT(OverBytesImpl);
HWY_EXPORT(OverScaledBytesImpl);

void overScaledBytes(const std::uint8_t* top, float factor, const std::uint8_t* bottom,
                     std::uint8_t* destination, std::size_t pixels) noexcept {
  HWY_DYNAMIC_DISPATCH(OverScaledBytesImpl)(top, factor, bottom, destination, pixels);
}

void overBytes(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* destination,
               std::size_t pixels) noexcept {
  HWY_DYNAMIC_DISPATCH(OverBytesImpl)(top, bottom, destination, pixels);
}

void load(const std::uint8_t* source, float* destination, std::size_t pixels) noexcept {
  HWY_DYNAMIC_DISPATCH(LoadImpl)(source, destination, pixels);
}
void store(const float* source, std::uint8_t* destination, std::size_t pixels) noexcept {
  HWY_DYNAMIC_DISPATCH(StoreImpl)(source, destination, pixels);
}
void fill(float* destination, const float colour[4], std::size_t pixels) noexcept {
  HWY_DYNAMIC_DISPATCH(FillImpl)(destination, colour, pixels);
}
void over(float* accumulator, const float* top, std::size_t pixels) noexcept {
  HWY_DYNAMIC_DISPATCH(OverImpl)(accumulator, top, pixels);
}
void lerp(float* from, const float* to, float progress, std::size_t pixels) noexcept {
  HWY_DYNAMIC_DISPATCH(LerpImpl)(from, to, progress, pixels);
}
void scale(float* values, float factor, std::size_t pixels) noexcept {
  HWY_DYNAMIC_DISPATCH(ScaleImpl)(values, factor, pixels);
}
void maximum(float* accumulator, const float* other, std::size_t pixels) noexcept {
  HWY_DYNAMIC_DISPATCH(MaximumImpl)(accumulator, other, pixels);
}
void blendWithMask(float* background, const float* input, const float* mask,
                   std::size_t pixels) noexcept {
  HWY_DYNAMIC_DISPATCH(BlendWithMaskImpl)(background, input, mask, pixels);
}
void sourceOut(float* input, const float* background, std::size_t pixels) noexcept {
  HWY_DYNAMIC_DISPATCH(SourceOutImpl)(input, background, pixels);
}
void alphaVector(float* values, const float vector[4], std::size_t pixels) noexcept {
  HWY_DYNAMIC_DISPATCH(AlphaVectorImpl)(values, vector, pixels);
}
void resampleRow(const float* source, float* destination, const std::int32_t* first,
                 const std::int32_t* count, const float* weights, std::size_t stride,
                 std::size_t pixels) noexcept {
  HWY_DYNAMIC_DISPATCH(ResampleRowImpl)(source, destination, first, count, weights, stride, pixels);
}
void weightedSum(const float* const* rows, const float* weights, std::size_t rowCount,
                 float* destination, std::size_t floats) noexcept {
  HWY_DYNAMIC_DISPATCH(WeightedSumImpl)(rows, weights, rowCount, destination, floats);
}
void crossfadeBytes(const std::uint8_t* from, const std::uint8_t* to, std::uint8_t* destination,
                    float progress, std::size_t pixels) noexcept {
  HWY_DYNAMIC_DISPATCH(CrossfadeBytesImpl)(from, to, destination, progress, pixels);
}

}  // namespace vorlantic::PixelKernels
#endif
