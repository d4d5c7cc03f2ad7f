// Compiled once per instruction set by Highway's foreach_target; the entry points at
// the bottom pick the best the processor has.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "video/image/pixel_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "video/image/pixel_kernels.h"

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

void CrossfadeBytesImpl(const std::uint8_t* from, const std::uint8_t* to, std::uint8_t* destination,
                        float progress, std::size_t pixels) {
  const DF df;
  const DI di;
  const DB db;
  const std::size_t n = pixels * 4;
  const std::size_t lanes = hn::Lanes(df);
  const auto p = hn::Set(df, progress);
  std::size_t i = 0;
  if (vectorised)
    for (; i + lanes <= n; i += lanes) {
      const auto a = hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(db, from + i)));
      const auto b = hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(db, to + i)));
      hn::StoreU(hn::DemoteTo(db, hn::NearestInt(hn::MulAdd(hn::Sub(b, a), p, a))), db,
                 destination + i);
    }
  for (; i < n; ++i) {
    const float a = from[i], b = to[i];
    destination[i] =
        static_cast<std::uint8_t>(static_cast<int>(clampByte(a + (b - a) * progress) + 0.5f));
  }
}

void OverBytesImpl(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* destination,
                   std::size_t pixels) {
  const DF df;
  const DI di;
  const DB db;
  const std::size_t n = pixels * 4;
  const std::size_t lanes = hn::Lanes(df);
  const auto full = hn::Set(df, 255.0f);
  const auto inverse = hn::Set(df, 1.0f / 255.0f);
  std::size_t i = 0;
  if (vectorised)
    for (; i + lanes <= n; i += lanes) {
      const auto t = hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(db, top + i)));
      const auto b = hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(db, bottom + i)));
      const auto keep = hn::Mul(hn::Sub(full, alphaOf(t)), inverse);
      hn::StoreU(hn::DemoteTo(db, hn::NearestInt(hn::MulAdd(b, keep, t))), db, destination + i);
    }
  for (; i < n; i += 4) {
    const float keep = (255.0f - top[i + 3]) * (1.0f / 255.0f);
    for (int c = 0; c < 4; ++c)
      destination[i + c] = static_cast<std::uint8_t>(
          static_cast<int>(clampByte(top[i + c] + bottom[i + c] * keep) + 0.5f));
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
